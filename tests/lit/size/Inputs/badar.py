# Writes an archive whose second member header is damaged: MEMBER, then a header with a
# bad magic. Used for the archive walk that cannot reach the end.
import sys

member = open(sys.argv[1], 'rb').read()
def header(name, size, magic=b'`\n'):
    return ('%-16s%-12d%-6d%-6d%-8o%-10d' % (name, 0, 0, 0, 0o644, size)).encode() + magic
out = b'!<arch>\n' + header('m1.o', len(member)) + member
if len(member) % 2:
    out += b'\n'
out += header('m2.o', 4, b'XX') + b'abcd'
open(sys.argv[2], 'wb').write(out)
