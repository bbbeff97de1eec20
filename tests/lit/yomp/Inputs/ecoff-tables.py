#!/usr/bin/env python3
"""Dumps the symbolic-debugging tables of an ECOFF object, decoded field by field from the
file layout (both byte orders), so that tests can check exactly what was written.

Aux entries are shown under all three readings (number, type word, relative index), each
decoded in the owning file's aux byte order; the reading of an entry's own kind is the same
for both byte orders when the writer is right."""
import struct
import sys

BIG_MAGICS = (0x0160, 0x0140, 0x0163)


def main():
    data = open(sys.argv[1], 'rb').read()
    big = struct.unpack_from('>H', data, 0)[0] in BIG_MAGICS
    e = '>' if big else '<'

    def u16(off):
        return struct.unpack_from(e + 'H', data, off)[0]

    def s16(off):
        return struct.unpack_from(e + 'h', data, off)[0]

    def u32(off):
        return struct.unpack_from(e + 'I', data, off)[0]

    def s32(off):
        return struct.unpack_from(e + 'i', data, off)[0]

    symptr = u32(8)
    nsyms = u32(12)
    opthdr = u16(16)
    print('order', 'big' if big else 'little')
    if opthdr >= 56:
        a = 20
        print('aout vstamp=0x%x gprmask=0x%08x cprmask=%s' % (
            u16(a + 2), u32(a + 32), ','.join('0x%x' % u32(a + 36 + 4 * i) for i in range(4))))
    if symptr == 0:
        print('no symbols')
        return
    assert nsyms == 96
    h = symptr
    names = ['ilineMax', 'cbLine', 'cbLineOffset', 'idnMax', 'cbDnOffset', 'ipdMax',
             'cbPdOffset', 'isymMax', 'cbSymOffset', 'ioptMax', 'cbOptOffset', 'iauxMax',
             'cbAuxOffset', 'issMax', 'cbSsOffset', 'issExtMax', 'cbSsExtOffset', 'ifdMax',
             'cbFdOffset', 'crfd', 'cbRfdOffset', 'iextMax', 'cbExtOffset']
    hdr = {n: u32(h + 4 + 4 * i) for i, n in enumerate(names)}
    print('hdr magic=0x%x vstamp=0x%x' % (u16(h), s16(h + 2)), ' '.join(
        '%s=%d' % (n, hdr[n]) for n in ('ilineMax', 'cbLine', 'idnMax', 'ipdMax', 'isymMax',
                                        'ioptMax', 'iauxMax', 'issMax', 'ifdMax', 'crfd',
                                        'iextMax')))

    def cstr(off):
        end = data.index(b'\0', off)
        return data[off:end].decode('latin-1').replace('\1', '\\1')

    def symr(off, strbase):
        iss = s32(off)
        value = u32(off + 4)
        b = data[off + 8:off + 12]
        if big:
            st = b[0] >> 2
            sc = (b[0] & 3) << 3 | b[1] >> 5
            res = (b[1] >> 4) & 1
            index = (b[1] & 0xf) << 16 | b[2] << 8 | b[3]
        else:
            st = b[0] & 0x3f
            sc = b[0] >> 6 | (b[1] & 7) << 2
            res = (b[1] >> 3) & 1
            index = b[1] >> 4 | b[2] << 4 | b[3] << 12
        name = cstr(strbase + iss) if iss >= 0 and strbase is not None else '-'
        return 'name="%s" iss=%d value=0x%x st=%d sc=%d res=%d index=0x%x' % (
            name, iss, value, st, sc, res, index)

    def aux(off, abig):
        b = data[off:off + 4]
        num = struct.unpack_from('>i' if abig else '<i', data, off)[0]
        if abig:
            bf, cont, bt = b[0] >> 7, (b[0] >> 6) & 1, b[0] & 0x3f
            tq = [b[2] >> 4, b[2] & 0xf, b[3] >> 4, b[3] & 0xf, b[1] >> 4, b[1] & 0xf]
            rfd = b[0] << 4 | b[1] >> 4
            idx = (b[1] & 0xf) << 16 | b[2] << 8 | b[3]
        else:
            bf, cont, bt = b[0] & 1, (b[0] >> 1) & 1, b[0] >> 2
            tq = [b[2] & 0xf, b[2] >> 4, b[3] & 0xf, b[3] >> 4, b[1] & 0xf, b[1] >> 4]
            rfd = b[0] | (b[1] & 0xf) << 8
            idx = b[1] >> 4 | b[2] << 4 | b[3] << 12
        return 'num=%d tir=(bf=%d,c=%d,bt=%d,tq=%s) rndx=(0x%x,0x%x)' % (
            num, bf, cont, bt, ''.join('%x' % q for q in tq), rfd, idx)

    ss = hdr['cbSsOffset']
    for f in range(hdr['ifdMax']):
        o = hdr['cbFdOffset'] + 72 * f
        adr, rss, issBase, cbSs, isymBase, csym, ilineBase, cline, ioptBase, copt = (
            [u32(o)] + [s32(o + 4)] + [u32(o + 8 + 4 * i) for i in range(8)])
        ipdFirst, cpd = u16(o + 40), u16(o + 42)
        iauxBase, caux, rfdBase, crfd = (u32(o + 44 + 4 * i) for i in range(4))
        b60, b61 = data[o + 60], data[o + 61]
        if big:
            lang, merge, readin, fbig, glevel = b60 >> 3, (b60 >> 2) & 1, (b60 >> 1) & 1, b60 & 1, b61 >> 6
        else:
            lang, merge, readin, fbig, glevel = b60 & 0x1f, (b60 >> 5) & 1, (b60 >> 6) & 1, b60 >> 7, b61 & 3
        cbLineOffset, cbLine = u32(o + 64), u32(o + 68)
        strbase = ss + issBase
        print('fdr[%d] name="%s" adr=0x%x issBase=%d cbSs=%d isymBase=%d csym=%d ilineBase=%d '
              'cline=%d copt=%d ipdFirst=%d cpd=%d iauxBase=%d caux=%d crfd=%d lang=%d merge=%d '
              'readin=%d glevel=%d rest=%02x%02x cbLineOffset=%d cbLine=%d' % (
                  f, cstr(strbase + rss) if rss >= 0 else '-', adr, issBase, cbSs, isymBase,
                  csym, ilineBase, cline, copt, ipdFirst, cpd, iauxBase, caux, crfd, lang,
                  merge, readin, glevel, data[o + 62], data[o + 63], cbLineOffset,
                  cbLine))
        print('  auxorder', 'big' if fbig else 'little')
        for i in range(csym):
            print('  sym[%d] %s' % (i, symr(hdr['cbSymOffset'] + 12 * (isymBase + i), strbase)))
        for i in range(cpd):
            p = hdr['cbPdOffset'] + 52 * (ipdFirst + i)
            print('  pdr[%d] adr=0x%x isym=%d iline=%d regmask=0x%x regoffset=%d iopt=%d '
                  'fregmask=0x%x fregoffset=%d frameoffset=%d framereg=%d pcreg=%d '
                  'lnLow=%d lnHigh=%d cbLineOffset=%d' % (
                      i, u32(p), s32(p + 4), s32(p + 8), u32(p + 12), s32(p + 16), s32(p + 20),
                      u32(p + 24), s32(p + 28), s32(p + 32), u16(p + 36), u16(p + 38),
                      s32(p + 40), s32(p + 44), u32(p + 48)))
        for i in range(caux):
            print('  aux[%d] %s' % (i, aux(hdr['cbAuxOffset'] + 4 * (iauxBase + i), fbig)))
        if cbLine:
            lo = hdr['cbLineOffset'] + cbLineOffset
            print('  lines', ' '.join('%02x' % c for c in data[lo:lo + cbLine]))
    for i in range(hdr['iextMax']):
        o = hdr['cbExtOffset'] + 16 * i
        flags = data[o]
        weak = (flags & 0x20) if big else (flags & 0x04)
        print('ext[%d] weak=%d ifd=%d %s' % (i, 1 if weak else 0, s16(o + 2),
                                              symr(o + 4, hdr['cbSsExtOffset'])))


main()
