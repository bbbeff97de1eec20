# patch-byte.py IN OUT OFFSET VALUE: a copy of IN with one byte replaced.
import sys

data = bytearray(open(sys.argv[1], 'rb').read())
data[int(sys.argv[3], 0)] = int(sys.argv[4], 0)
open(sys.argv[2], 'wb').write(bytes(data))
