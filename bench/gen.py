#!/usr/bin/env python3
"""Writes large inputs for the benchmarks (bench/run.sh).

  gen.py obj DESC --syms N --relocs N [--text BYTES] [--sections N] [--secsize B]
      a description for mkobj: an ECOFF object with N symbols, N relocations,
      BYTES of MIPS code and N extra data sections of at least B bytes
  gen.py members DIR --count N --syms N
      N small member descriptions DIR/mNNNNN.desc for an archive
  gen.py code FILE --bytes N             raw MIPS code (a binary image)
  gen.py srec FILE --bytes N [--holes]   S3 records (--holes: a gap every 1 KB,
                                         so one section per KB)
  gen.py ihex FILE --bytes N             Intel hex with linear base records
  gen.py tekhex FILE --bytes N [--syms N] Tektronix hex, one section, N symbols
  gen.py names FILE --count N            text full of mangled C++ names
  gen.py addrs FILE --count N --lo A --hi B   hex addresses, one a line

Everything is deterministic (fixed seeds) so two runs measure the same bytes.
"""
import argparse
import os
import random
import struct

# A mix of ordinary MIPS I words; the 0 fields are filled per instance.
MIPS_WORDS = [
    0x27bdffe0,  # addiu sp,sp,-32
    0xafbf001c,  # sw ra,28(sp)
    0x8fa40010,  # lw a0,16(sp)
    0x00851021,  # addu v0,a0,a1
    0x3c010000,  # lui at,0       (HI16_S)
    0x24210000,  # addiu at,at,0  (LO16)
    0x0c000000,  # jal 0          (MIPS_JMP)
    0x00000000,  # nop
    0x10400004,  # beqz v0,+4
    0x00031080,  # sll v0,v1,2
    0x03e00008,  # jr ra
    0x27bd0020,  # addiu sp,sp,32
]


def code_bytes(n, seed=1):
    rnd = random.Random(seed)
    words = []
    for i in range(n // 4):
        w = MIPS_WORDS[i % len(MIPS_WORDS)]
        if w == 0x0c000000:
            w |= rnd.randrange(1 << 20)
        elif w in (0x3c010000, 0x24210000):
            w |= rnd.randrange(1 << 16)
        words.append(w)
    data = struct.pack(">%dI" % len(words), *words)
    # Some text so that strings finds runs.
    out = bytearray(data)
    msg = b"benchmark string number %08d\0"
    step = 4096
    for k, off in enumerate(range(0, len(out) - 64, step)):
        s = msg % k
        out[off:off + len(s)] = s
    return bytes(out[:n])


def mangled(i):
    """A zeb-style mangled name (plain C names mixed in)."""
    k = i % 8
    cls = "Klass%d" % (i % 997)
    q = "%d%s" % (len(cls), cls)
    if k == 0:
        return "func%d__Fi" % i
    if k == 1:
        return "meth%d__%sPCci" % (i, q)
    if k == 2:
        return "_$_%s" % q
    if k == 3:
        return "__%sRC%s" % (q, q)
    if k == 4:
        return "get%d__C%s" % (i, q)
    if k == 5:
        return "op%d__Q22ns%sUlPv" % (i, q)
    if k == 6:
        return "c_function_%d" % i
    return "__pl__%sRC%s" % (q, q)


# An ECOFF section header counts its relocations in 16 bits.
MAX_SECTION_RELOCS = 65000


def cmd_obj(a):
    nsym, nrel, text = a.syms, a.relocs, a.text
    text -= text % 4
    words = text // 4
    jal_slots = [i * 4 for i in range(words) if MIPS_WORDS[i % len(MIPS_WORDS)] == 0x0c000000]
    hi_slots = [i * 4 for i in range(words) if MIPS_WORDS[i % len(MIPS_WORDS)] == 0x3c010000]
    n_jal = min(nrel // 3, len(jal_slots), MAX_SECTION_RELOCS // 2)
    n_hilo = min((MAX_SECTION_RELOCS - n_jal) // 2, len(hi_slots), (nrel - n_jal) // 2)
    # The other relocations are data words, spread over .rdata, .data and the extra
    # sections so that none holds more than a section header can count.
    rest = nrel - n_jal - 2 * n_hilo
    nsec = 2 + a.sections
    per_sec = min(MAX_SECTION_RELOCS, -(-rest // nsec))
    if per_sec * nsec < rest:
        raise SystemExit("gen.py: too many relocations for %d sections" % nsec)
    data_size = max(a.secsize - a.secsize % 4, 4 * per_sec, 4)

    lines = ["flags syms,reloc"]
    layout = [(".text", text)] + [(".rdata", data_size), (".data", data_size)]
    layout += [(".d%05d" % k, data_size) for k in range(a.sections)]
    vma, placed = 0, []
    for name, size in layout:
        placed.append((name, size, vma))
        lines.append("section %s %d vma=0x%x align=4" % (name, size, vma))
        vma += size
    bss = vma
    lines.append("section .bss 65536 vma=0x%x align=4 flags=alloc" % bss)

    # mkobj reads lines of at most 4095 characters: 256 bytes a data line.
    def data_lines(name, blob):
        for off in range(0, len(blob), 256):
            lines.append("data %s %s" % (name, blob[off:off + 256].hex()))

    data_lines(".text", code_bytes(text))
    data_lines(".rdata", code_bytes(data_size, 2))
    for name, size, _ in placed[3:]:
        data_lines(name, bytes([0x5a]) * size)

    # Symbols: one in eight undefined, the rest spread over .text, .data, .bss.
    undef, defined = [], []
    data_vma = placed[2][2]
    for i in range(nsym):
        name = mangled(i)
        r = i % 8
        if r == 7:
            lines.append("symbol %s *UND* 0" % name)
            undef.append(name)
        elif r < 4:
            lines.append("symbol %s .text 0x%x global,function" % (name, (i * 28) % text))
            defined.append(name)
        elif r < 6:
            lines.append("symbol %s .data 0x%x" % (name, data_vma + (i * 4) % data_size))
            defined.append(name)
        else:
            lines.append("symbol %s .bss 0x%x" % (name, bss + (i * 4) % 65536))
            defined.append(name)

    # Relocations: jal words against functions, hi/lo pairs, and data words against
    # symbols or (one in four) the .text section itself.
    rnd = random.Random(7)
    targets = undef + defined or [".text"]
    for k in range(n_jal):
        lines.append("reloc .text 0x%x MIPS_JMP %s" % (jal_slots[k], targets[k % len(targets)]))
    for k in range(n_hilo):
        sym = targets[(k * 13) % len(targets)]
        lines.append("reloc .text 0x%x HI16_S %s" % (hi_slots[k], sym))
        lines.append("reloc .text 0x%x LO16 %s" % (hi_slots[k] + 4, sym))
    for k in range(rest):
        name, size, at = placed[1 + k // per_sec]
        sym = targets[rnd.randrange(len(targets))] if k % 4 else ".text"
        lines.append("reloc %s 0x%x 32 %s" % (name, at + 4 * (k % per_sec), sym))
    with open(a.out, "w") as f:
        f.write("\n".join(lines) + "\n")


def cmd_members(a):
    os.makedirs(a.out, exist_ok=True)
    for m in range(a.count):
        lines = ["flags syms", "section .text 64 align=4", "section .data 64 vma=0x40"]
        lines.append("data .text " + code_bytes(64, m).hex())
        for s in range(a.syms):
            i = m * a.syms + s
            if s % 4 == 3:
                lines.append("symbol %s *UND* 0" % mangled(i + 7))
            else:
                sec = ".text" if s % 2 else ".data"
                off = (s * 4) % 64 + (0x40 if sec == ".data" else 0)
                lines.append("symbol m%d_%s %s 0x%x" % (m, mangled(i), sec, off))
        with open(os.path.join(a.out, "m%05d.desc" % m), "w") as f:
            f.write("\n".join(lines) + "\n")


def cmd_code(a):
    with open(a.out, "wb") as f:
        f.write(code_bytes(a.bytes))


def srec_record(typ, addr, data):
    width = {0: 2, 1: 2, 9: 2, 2: 3, 8: 3, 3: 4, 7: 4}[typ]
    body = addr.to_bytes(width, "big") + data
    count = len(body) + 1
    csum = (~(count + sum(body))) & 0xff
    return "S%d%02X%s%02X\r\n" % (typ, count, body.hex().upper(), csum)


def cmd_srec(a):
    data = code_bytes(a.bytes, 3)
    out = [srec_record(0, 0, b"bench")]
    base = 0x80000000
    step = 32
    addr = base
    for off in range(0, len(data), step):
        if a.holes and off % 1024 == 0 and off:
            addr += 64  # leave a gap: a new section begins
        chunk = data[off:off + step]
        out.append(srec_record(3, addr, chunk))
        addr += len(chunk)
    out.append(srec_record(7, base, b""))
    with open(a.out, "w", newline="") as f:
        f.write("".join(out))


def ihex_record(typ, addr, data):
    body = bytes([len(data), (addr >> 8) & 0xff, addr & 0xff, typ]) + data
    csum = (-sum(body)) & 0xff
    return ":%s%02X\r\n" % (body.hex().upper(), csum)


def cmd_ihex(a):
    data = code_bytes(a.bytes, 4)
    out = []
    base = 0x00100000
    upper = None
    step = 32
    for off in range(0, len(data), step):
        addr = base + off
        if addr >> 16 != upper:
            upper = addr >> 16
            out.append(ihex_record(4, 0, struct.pack(">H", upper)))
        out.append(ihex_record(0, addr & 0xffff, data[off:off + step]))
    out.append(ihex_record(5, 0, struct.pack(">I", base)))
    out.append(ihex_record(1, 0, b""))
    with open(a.out, "w", newline="") as f:
        f.write("".join(out))


def tek_sum(c):
    if "0" <= c <= "9":
        return ord(c) - 48
    if "A" <= c <= "Z":
        return ord(c) - 55
    if c == "$":
        return 36
    if c == "%":
        return 37
    if c == ".":
        return 38
    if c == "_":
        return 39
    if "a" <= c <= "z":
        return ord(c) - 97 + 40
    return 0


def tek_record(typ, body):
    length = "%02X" % (len(body) + 5)
    s = sum(tek_sum(c) for c in length + typ + body) & 0xff
    return "%%%s%s%02X%s\n" % (length, typ, s, body)


def tek_num(v):
    d = "%X" % v
    return "%X%s" % (len(d) & 15, d)


def tek_name(s):
    s = s[:16] or "$"
    return "%X%s" % (len(s) & 15, s)


def cmd_tekhex(a):
    data = code_bytes(a.bytes, 5)
    base = 0x80000000
    out = []
    step = 32
    for off in range(0, len(data), step):
        out.append(tek_record("6", tek_num(base + off) + data[off:off + step].hex().upper()))
    out.append(tek_record("3", tek_name(".text") + "1" + tek_num(base) + tek_num(base + len(data))))
    body = ""
    for i in range(a.syms):
        item = "3" + tek_name("sym_%d" % i) + tek_num(base + (i * 4) % len(data))
        if len(tek_name(".text")) + len(body) + len(item) > 240:
            out.append(tek_record("3", tek_name(".text") + body))
            body = ""
        body += item
    if body:
        out.append(tek_record("3", tek_name(".text") + body))
    out.append("%0781010\n")
    with open(a.out, "w") as f:
        f.write("".join(out))


def cmd_names(a):
    rnd = random.Random(11)
    words = ["call", "jump", "to", "from", "ref", "0x1234", "at", "(", ")", "+", "->"]
    lines = []
    for i in range(a.count):
        lines.append("%s %s %s %s" % (rnd.choice(words), mangled(i), rnd.choice(words),
                                     mangled(i * 31 + 5)))
    with open(a.out, "w") as f:
        f.write("\n".join(lines) + "\n")


def cmd_addrs(a):
    rnd = random.Random(13)
    lo, hi = int(a.lo, 0), int(a.hi, 0)
    with open(a.out, "w") as f:
        for _ in range(a.count):
            f.write("%x\n" % (lo + (rnd.randrange(hi - lo) & ~3)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("kind")
    p.add_argument("out")
    p.add_argument("--syms", type=int, default=0)
    p.add_argument("--relocs", type=int, default=0)
    p.add_argument("--text", type=int, default=1 << 20)
    p.add_argument("--sections", type=int, default=40)
    p.add_argument("--secsize", type=int, default=4096)
    p.add_argument("--count", type=int, default=0)
    p.add_argument("--bytes", type=int, default=1 << 20)
    p.add_argument("--holes", action="store_true")
    p.add_argument("--lo", default="0")
    p.add_argument("--hi", default="0x1000")
    a = p.parse_args()
    table = {"obj": cmd_obj, "members": cmd_members, "code": cmd_code, "srec": cmd_srec,
             "ihex": cmd_ihex, "tekhex": cmd_tekhex, "names": cmd_names, "addrs": cmd_addrs}
    if a.kind not in table:
        p.error("unknown kind " + a.kind)
    table[a.kind](a)


if __name__ == "__main__":
    main()
