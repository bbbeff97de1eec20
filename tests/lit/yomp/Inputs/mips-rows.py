#!/usr/bin/env python3
"""Writes assembler source with instances of the MIPS machine rows of the opcode table.

Usage: mips-rows.py OPCODE_TABLE.cpp all|llvm|ours|mips16|cpu:NNNN [VARIANTS]

"all" gives every machine row of ISA levels 1 to 4; "llvm" only the rows LLVM's
assembler also takes with the same encoding, so that both can assemble the file and
the .text bytes can be compared; "ours" the rest (the reviewed list below). Each row is
instantiated VARIANTS times with different operand values.
"""
import re
import sys

# Rows LLVM's MIPS assembler lacks or encodes from another row (name, operands), reviewed:
#  - CPU-specific rows (R3900, R4010, R4650, VR4100) that a plain -mcpu=mips4 rejects,
#  - aliases that LLVM spells differently or expands as a macro of its own,
#  - coprocessor forms LLVM does not accept (cop0/2/3 register moves with numbers, c0-c3),
#  - forms whose operand LLVM reads differently (trap codes, three-operand trunc).
LLVM_LACKS = {
    # coprocessor 0, 2 and 3 condition branches and loads and stores of coprocessor 0
    ("bc0f", "p"), ("bc0fl", "p"), ("bc0t", "p"), ("bc0tl", "p"),
    ("bc2f", "p"), ("bc2fl", "p"), ("bc2t", "p"), ("bc2tl", "p"),
    ("bc3f", "p"), ("bc3fl", "p"), ("bc3t", "p"), ("bc3tl", "p"),
    ("lwc0", "E,o(b)"), ("swc0", "E,o(b)"),
    # coprocessor operations and control registers
    ("c0", "C"), ("c1", "C"), ("c2", "C"), ("c3", "C"),
    ("cfc0", "t,G"), ("ctc0", "t,G"), ("cfc2", "t,G"), ("ctc2", "t,G"),
    ("cfc3", "t,G"), ("ctc3", "t,G"), ("cfc1", "t,S"), ("ctc1", "t,S"),
    ("mfc3", "t,G"), ("mtc3", "t,G"),
    # cache-control spellings of other opcodes
    ("dctr", "o(b)"), ("dctw", "o(b)"), ("flush", "t,o(b)"), ("invalidate", "t,o(b)"),
    ("lcache", "t,o(b)"), ("scache", "t,o(b)"),
    ("rfe", ""), ("sync.l", ""), ("sync.p", ""),
    # trap with an immediate under the register mnemonic
    ("teq", "s,j"), ("tge", "s,j"), ("tgeu", "s,j"), ("tlt", "s,j"), ("tltu", "s,j"),
    ("tne", "s,j"),
    # need CPU features LLVM ties to other options (MIPS16 jalx; prefx outside its FPU mode)
    ("jalx", "a"), ("prefx", "h,t(b)"),
    # move is addu/daddu here (the first row the ISA allows), or in LLVM
    ("move", "d,s"),
}

CPU_SHADOWED = {("mul", "d,v,t")}

ROW = re.compile(r'\{"([^"]+)",\s*"([^"]*)",\s*(0x[0-9a-f]+|\d+),\s*(\w+),\s*(\w+),\s*([\w |]+)\}')


def rows(path, cpu=None):
    """Machine rows of an ISA level, or (with cpu) the rows of that CPU alone."""
    text = open(path).read()
    for m in ROW.finditer(text):
        name, ops, match, mask, flags, member = m.groups()
        if flags == "insn_macro":
            continue
        terms = [t.strip() for t in member.split("|")]
        isa = [t for t in terms if t.startswith("insn_isa")]
        if cpu is None and isa:
            yield name, ops
        elif cpu is not None and not isa and "insn_" + cpu in terms:
            yield name, ops


def operand(letter, v, pos):
    gpr = [4, 5, 6, 7, 2, 3, 8, 9, 31, 16, 17, 25, 0, 30]
    r = gpr[(v * 3 + pos) % len(gpr)]
    f = [0, 2, 4, 6, 8, 12, 20, 30][(v * 3 + pos) % 8]
    table = {
        "d": f"${r}", "s": f"${r}", "t": f"${r}", "b": f"${r}", "r": f"${r}",
        "v": f"${r}", "w": f"${r}", "x": f"${r}", "z": "$0",
        "E": f"${[1, 7, 31][v % 3]}", "G": f"${[2, 9, 31][v % 3]}",
        "D": f"$f{f}", "S": f"$f{f}", "T": f"$f{f}", "V": f"$f{f}", "W": f"$f{f}", "R": f"$f{f}",
        "<": str([0, 1, 31][v % 3]), ">": str([32, 33, 63][v % 3]),
        "k": str([0, 5, 31][v % 3]), "h": str([0, 5, 31][v % 3]),
        "c": str([0, 7, 1023][v % 3]), "B": str([0, 7, 0xfffff][v % 3]),
        "C": str([0, 0x1234, 0x1ffffff][v % 3]), "P": str(v % 2),
        "M": f"$fcc{[0, 1, 7][v % 3]}", "N": f"$fcc{[0, 3, 7][v % 3]}",
        "i": str([0, 1, 65535][v % 3]), "j": str([0, -1, 32767, -32768][v % 4]),
        "u": str([0, 0x1234, 65535][v % 3]), "o": str([0, -4, 32764, -32768][v % 4]),
        "p": "L0", "a": str([0x100, 0x4000, 0x0ffffffc][v % 3]),
    }
    return table[letter]


def instance(name, ops, v):
    out = []
    pos = 0
    for ch in ops:
        if ch in ",()":
            out.append(ch)
        else:
            out.append(operand(ch, v, pos))
            pos += 1
    text = "".join(out)
    return f"\t{name}\t{text}" if text else f"\t{name}"


# MIPS16 operands: registers by letter, immediates short (in range) and long (needing
# the extend prefix); pc-relative operands name a label.
M16_REGS = {"x": [2, 3, 16, 7], "y": [4, 17, 5, 2], "z": [6, 2, 16, 3], "Z": [3, 7, 16, 2],
            "v": [2, 3, 16, 7], "w": [4, 17, 5, 2], "X": [9, 31, 1, 24], "Y": [8, 30, 25, 4]}
M16_SHORT = {"<": 3, ">": 5, "[": 4, "]": 6, "4": -3, "5": 17, "H": 6, "W": 8, "D": 16,
             "j": -5, "8": 200, "V": 64, "C": 40, "U": 250, "k": -100, "K": 64}
M16_LONG = {"<": 20, ">": 31, "[": 40, "]": 63, "4": 1000, "5": 300, "H": 301, "W": 1001,
            "D": -8, "j": 3000, "8": 9000, "V": -4, "C": 4097, "U": 60000, "k": -20000,
            "K": 8191}


def m16_rows(path):
    text = open(path).read()
    for m in ROW.finditer(text):
        name, ops, match, mask, flags, member = m.groups()
        if flags != "insn_macro" and name != "extend":
            yield name, ops


def m16_instance(name, ops, v, long):
    out = []
    for ch in ops:
        if ch in ",()":
            out.append(ch)
        elif ch in M16_REGS:
            out.append("$%d" % M16_REGS[ch][v % 4])
        elif ch == "0":
            out.append("$0")
        elif ch == "S":
            out.append("$sp")
        elif ch == "R":
            out.append("$31")
        elif ch == "P":
            out.append("$pc")
        elif ch in M16_SHORT:
            out.append(str((M16_LONG if long else M16_SHORT)[ch]))
        elif ch in "pqABE":
            out.append("L0")
        elif ch == "a":
            out.append("0x400")
        elif ch == "6":
            out.append(str([0, 7, 63][v % 3]))
        elif ch == "l":
            out.append(["$4-$7,$16-$17,$31", "$4,$31", "$16"][v % 3])
        elif ch == "L":
            out.append(["$f0,$31", "$16-$17", "$f0-$f1,$16,$31"][v % 3])
        else:
            raise SystemExit("letter %s of %s %s" % (ch, name, ops))
    text = "".join(out)
    return f"\t{name}\t{text}" if text else f"\t{name}"


def main_mips16(path):
    print("\t.set\tnoreorder")
    print("\t.set\tnoat")
    print("\t.set\tmips16")
    print("L0:")
    for name, ops in m16_rows(path):
        # A long constant from $pc may point between instructions, where no label can
        # stand for it in the round trip; those rows get their extended form from the
        # pc-relative spellings (la, dla, lw x,A, ld y,B) instead.
        imm = any(ch in M16_SHORT for ch in ops) and "P" not in ops
        for v in range(2):
            print(m16_instance(name, ops, v, False))
        if imm:
            print(m16_instance(name, ops, 0, True))


def main():
    if sys.argv[2] == "mips16":
        main_mips16(sys.argv[1])
        return
    path, which = sys.argv[1], sys.argv[2]
    variants = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    cpu = which[4:] if which.startswith("cpu:") else None
    print("\t.set\tnoreorder")
    print("\t.set\tnoat")
    print("\t.text")
    print("L0:")
    count = 0
    for name, ops in rows(path, cpu):
        lacks = (name, ops) in LLVM_LACKS
        if which == "llvm" and lacks:
            continue
        if which == "ours" and not lacks:
            continue
        # A CPU row spelled like a macro of every ISA (R4650 mul) is reached only by the
        # macro's name; it is left to the encoding test of that macro.
        if cpu is not None and (name, ops) in CPU_SHADOWED:
            continue
        for v in range(variants):
            print(instance(name, ops, v))
            count += 1
    # The section is padded to 16 bytes; so is the code.
    while count % 4:
        print("\tnop")
        count += 1


main()
