# Prints the counts of an ECOFF file's symbolic header, one "name=value" per line.
import struct
import sys

COUNTS = ('iline', 'cbline', 'idn', 'ipd', 'isym', 'iopt', 'iaux', 'iss', 'issext', 'ifd',
          'crfd', 'iext')

data = open(sys.argv[1], 'rb').read()
order = '<' if data[0:2] in (b'\x62\x01', b'\x60\x01') else '>'
symptr = struct.unpack_from(order + 'I', data, 8)[0]
words = struct.unpack_from(order + 'hh23i', data, symptr)
# Counts stand before their offsets, except the line count and its byte size.
values = [words[2], words[3]] + [words[i] for i in range(5, 25, 2)]
for name, value in zip(COUNTS, values):
    print('%s=%d' % (name, value))
