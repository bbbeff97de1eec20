#!/usr/bin/env python3
"""Writes small damaged inputs of the kinds fuzzing found, for the regression tests.

Usage: damaged.py KIND OUTPUT

Kinds (big-endian MIPS ECOFF unless said otherwise):
  symbols-claimed-none   an object whose file header claims a symbolic header, whose
                         tables are all empty
  nocontents-big         one section without file contents claiming 0x8c000000 bytes
  contents-past-end      a section whose 0xf0000005 bytes of contents lie past the end
  archive-huge-member    an archive whose only member has a .text of 0xf6ff0010 bytes
                         that lie past the end of the archive
  tekhex-high-below-low  a Tektronix section range record whose high address is below
                         its low one
"""
import struct
import sys

FILHSZ, AOUTSZ, SCNHSZ, SYMHDRSZ = 20, 56, 40, 96
MAGIC_BIG = 0x0160
STYP_TEXT, STYP_DATA = 0x20, 0x40


def filehdr(nscns, symptr, nsyms, flags=0x0205):
    return struct.pack('>HHiIIHH', MAGIC_BIG, nscns, 0, symptr, nsyms, AOUTSZ, flags)


def aouthdr(tsize=0, dsize=0):
    return struct.pack('>HHIIIIIII', 0x0107, 0, tsize, dsize, 0, 0, 0, 0, 0) + bytes(24)


def scnhdr(name, size, scnptr, flags, vaddr=0):
    return struct.pack('>8sIIIIIIHHI', name.encode(), vaddr, vaddr, size, scnptr, 0, 0, 0, 0,
                       flags)


def symbolic_header():
    # Magic and version stamp; every count and offset 0: no tables at all.
    return struct.pack('>hh', 0x7009, 0) + bytes(SYMHDRSZ - 4)


def ecoff(sections, contents=b'', symbolic=b''):
    """Headers, then CONTENTS at the next multiple of 16, then SYMBOLIC (if any)."""
    start = (FILHSZ + AOUTSZ + SCNHSZ * len(sections) + 15) // 16 * 16
    symptr = start + len(contents) if symbolic else 0
    out = filehdr(len(sections), symptr, len(symbolic)) + aouthdr()
    for name, size, scnptr, flags in sections:
        out += scnhdr(name, size, scnptr, flags)
    out += bytes(start - len(out))
    return out + contents + symbolic


def archive(members):
    out = b'!<arch>\n'
    for name, data in members:
        hdr = '%-16s%-12s%-6s%-6s%-8s%-10s`\n' % (name, '0', '0', '0', '100644', len(data))
        out += hdr.encode() + data
        if len(data) % 2:
            out += b'\n'
    return out


def make(kind):
    text = bytes.fromhex('27bdfff003e0000827bd001000000000')
    if kind == 'symbols-claimed-none':
        return ecoff([('.text', len(text), 128, STYP_TEXT)], text, symbolic_header())
    if kind == 'nocontents-big':
        return ecoff([('big', 0x8c000000, 0, 0)])
    if kind == 'contents-past-end':
        return ecoff([('.text', len(text), 160, STYP_TEXT),
                      ('.data', 0xf0000005, 0x50000000, STYP_DATA)], text)
    if kind == 'archive-huge-member':
        member = ecoff([('.text', 0xf6ff0010, 0x29240800, STYP_TEXT)])
        return archive([('q0.o', member)])
    if kind == 'tekhex-high-below-low':
        return b'%133005.text14120010\n'
    raise SystemExit('damaged.py: unknown kind ' + kind)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[2], 'wb') as f:
        f.write(make(sys.argv[1]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
