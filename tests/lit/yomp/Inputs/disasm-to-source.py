#!/usr/bin/env python3
"""Turns `lurvex -d --disassemble-zeroes` output back into assembler source.

Register names go back to numbers, and every branch target becomes a label at that
address (a branch to a constant address has no ECOFF relocation), so that assembling
the result must give the bytes that were disassembled.

Usage: disasm-to-source.py [--mips16] < listing > source.s
"""
import re
import sys

NAMES = {
    "zero": 0, "at": 1, "v0": 2, "v1": 3, "a0": 4, "a1": 5, "a2": 6, "a3": 7,
    "t0": 8, "t1": 9, "t2": 10, "t3": 11, "t4": 12, "t5": 13, "t6": 14, "t7": 15,
    "s0": 16, "s1": 17, "s2": 18, "s3": 19, "s4": 20, "s5": 21, "s6": 22, "s7": 23,
    "t8": 24, "t9": 25, "k0": 26, "k1": 27, "gp": 28, "sp": 29, "s8": 30, "fp": 30,
    "ra": 31,
}
LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+)(?:\t(.*))?$")
TARGET = re.compile(r"\b([0-9a-f]+) <[^>]*>")


def regs(text):
    return re.sub(r"\$([a-z][a-z0-9]*)",
                  lambda m: "$%d" % NAMES[m.group(1)] if m.group(1) in NAMES else m.group(0),
                  text)


def main():
    mips16 = "--mips16" in sys.argv
    insns = []
    for line in sys.stdin:
        m = LINE.match(line.rstrip("\n"))
        if m:
            op = m.group(3)
            raw = m.group(2).replace(" ", "")
            # An extended MIPS16 instruction stays extended even where it need not be.
            # and a short one with a pc-relative operand stays short, so that every size
            # (and so every address) is the same as before.
            if mips16 and len(raw) == 8 and op not in ("jal", "jalx"):
                op += ".e"
            elif mips16 and op not in ("jal", "jalx") and TARGET.search(m.group(4) or ""):
                op += ".t"
            insns.append((int(m.group(1), 16), op, m.group(4) or ""))
    labels = set()
    out = []
    for addr, op, args in insns:
        # Branches (and every pc-relative MIPS16 operand) name a label; jump targets stay
        # constant addresses.
        base = op.split(".")[0] if mips16 else op
        branch = (op.startswith("b") and op != "break") or (mips16 and base not in ("jal", "jalx"))
        if branch:
            def label(m):
                target = int(m.group(1), 16)
                if not mips16:
                    labels.add(target)
                    return "L%x" % target
                # MIPS16 labels carry the low bit: an even target is the label less one.
                labels.add(target & ~1)
                return "L%x" % (target & ~1) + ("" if target & 1 else "-1")
            args = TARGET.sub(label, args)
        else:
            args = TARGET.sub(lambda m: "0x" + m.group(1), args)
        out.append((addr, op, regs(args)))
    print("\t.set\tnoreorder")
    print("\t.set\tnoat")
    if mips16:
        print("\t.set\tmips16")
    for addr, op, args in out:
        if addr in labels:
            print("L%x:" % addr)
        print("\t%s\t%s" % (op, args) if args else "\t%s" % op)
    for target in sorted(t for t in labels if t not in {a for a, _, _ in out}):
        print("L%x:" % target)


main()
