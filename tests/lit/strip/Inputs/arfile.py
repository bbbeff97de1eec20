# Archive helper for the tests, independent of the library:
#   arfile.py list ARCHIVE                 one "NAME SIZE" line per member
#   arfile.py make OUT NAME=FILE...        members with the given names, stored in the
#                                          "#1/LEN" form so that any text can be a name
#   arfile.py cut OUT ARCHIVE              the archive with its last member's data cut short
#   arfile.py damage OUT ARCHIVE           the archive with a bad magic in its last header
import sys

def members(data):
    """(header position, name, data size) of each member."""
    assert data[:8] == b'!<arch>\n'
    pos = 8
    while pos + 60 <= len(data):
        hdr = data[pos:pos + 60]
        name = hdr[:16].decode().rstrip()
        size = int(hdr[48:58].decode())
        body = pos + 60
        if name.startswith('#1/'):
            n = int(name[3:])
            name = data[body:body + n].decode()
            body += n
            size -= n
        elif name.endswith('/') and name != '/':
            name = name[:-1]
        yield pos, name, size
        pos = body + size
        if pos % 2:
            pos += 1

def header(name, size):
    return ('%-16s%-12d%-6d%-6d%-8o%-10d' % (name, 0, 0, 0, 0o644, size)).encode() + b'`\n'

cmd = sys.argv[1]
if cmd == 'list':
    for _, name, size in members(open(sys.argv[2], 'rb').read()):
        print(name, size)
elif cmd == 'make':
    out = b'!<arch>\n'
    for arg in sys.argv[3:]:
        name, path = arg.split('=', 1)
        body = name.encode() + open(path, 'rb').read()
        out += header('#1/%d' % len(name.encode()), len(body)) + body
        if len(body) % 2:
            out += b'\n'
    open(sys.argv[2], 'wb').write(out)
elif cmd == 'cut':
    data = open(sys.argv[3], 'rb').read()
    open(sys.argv[2], 'wb').write(data[:-8])
elif cmd == 'damage':
    data = bytearray(open(sys.argv[3], 'rb').read())
    last = list(members(bytes(data)))[-1][0]
    data[last + 58:last + 60] = b'XX'
    open(sys.argv[2], 'wb').write(bytes(data))
