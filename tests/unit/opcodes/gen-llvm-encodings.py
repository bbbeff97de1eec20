#!/usr/bin/env python3
"""Generate llvm-encodings.inc: one instruction word per MIPS I-IV machine row of
opcodes/mips-opc.cpp, assembled by LLVM's llvm-mc, an independent assembler.

The unit test checks that each row's match and mask select its words, which
catches wrong fixed bits, masks that swallow an operand field, and a table that
drifted from the generated data.  Every row gets two instances whose operand
fields are bitwise complements, so each field bit is seen both 0 and 1.

Run at development time (CI does not need llvm-mc) and commit the output:

    python3 tests/unit/opcodes/gen-llvm-encodings.py [--llvm-mc PATH]

Rows that LLVM cannot assemble are listed in SKIP below with the reason; the
test requires every MIPS I-IV machine row to be either checked or listed.
"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
TABLE = os.path.join(ROOT, 'opcodes', 'mips-opc.cpp')
OUT = os.path.join(HERE, 'llvm-encodings.inc')

# llvm-mc configurations, tried in order until one assembles a row into one word.
# MIPS32 is there for sync with an stype, which LLVM refuses before it.
CPUS = [('mips64-unknown-elf', 'mips4'), ('mips-unknown-elf', 'mips32r2')]

# Operand text for each letter, in the two complementary variants.
REG = {'d': (2, 29), 's': (4, 27), 'r': (4, 27), 'v': (4, 27), 'b': (4, 27),
       't': (5, 26), 'w': (5, 26)}
FPR = {'D': (2, 29), 'S': (4, 27), 'V': (4, 27), 'T': (6, 25), 'W': (6, 25), 'R': (8, 23)}


def operand(letter, variant):
    if letter in REG:
        return '$%d' % REG[letter][variant]
    if letter in FPR:
        return '$f%d' % FPR[letter][variant]
    if letter in 'EG':
        return '$%d' % (3, 28)[variant]
    if letter in 'MN':
        return '$fcc%d' % (2, 5)[variant]
    if letter in 'kh':
        return '%d' % (5, 26)[variant]
    if letter == '<':
        return '%d' % (3, 28)[variant]
    if letter == '>':
        return '%d' % (35, 60)[variant]
    if letter in 'iu':
        return '%d' % (0x1234, 0xedcb)[variant]
    if letter in 'jo':
        return '%d' % (0x1234, 0xedcb - 0x10000)[variant]
    if letter == 'p':  # llvm-mc reads a byte offset
        return '%d' % ((0x1234, 0xedcb - 0x10000)[variant] * 4)
    if letter == 'a':
        return '%d' % ((0x1234567, 0x2dcba98)[variant] * 4)
    if letter == 'c':
        return '%d' % (0x123, 0x2dc)[variant]
    if letter == 'B':
        return '%d' % (0x12345, 0xedcba)[variant]
    if letter == 'z':
        return '$zero'
    if letter == 'x':
        return '$%d' % (7, 24)[variant]
    raise ValueError('no sample for operand letter %r' % letter)


def render(ops, variant):
    out = ''
    for c in ops:
        if c == ',':
            out += ', '
        elif c in '()' or c.isdigit():  # digits are literal in the SPELL forms
            out += c
        else:
            out += operand(c, variant)
    return out


# Rows whose mnemonic LLVM spells differently or lacks, keyed by (name, operands,
# occurrence): the same encoding written the way LLVM knows it.
SPELL = {
    # LLVM's li picks addiu for any value that fits it.
    ('li', 't,i', 0): 'ori t,z,i',
    ('dli', 't,i', 0): 'ori t,z,i',
    ('move', 'd,s', 0): 'daddu d,s,z',
    ('move', 'd,s', 1): 'addu d,s,z',
    ('move', 'd,s', 2): 'or d,s,z',
    ('b', 'p', 0): 'beq z,z,p',
    ('b', 'p', 1): 'bgez z,p',
    ('bal', 'p', 0): 'bgezal z,p',
    ('cfc1', 't,S', 0): 'cfc1 t,G',
    ('ctc1', 't,S', 0): 'ctc1 t,G',
    ('div', 'z,t', 0): 'div z,z,t',
    ('divu', 'z,t', 0): 'divu z,z,t',
    ('teq', 's,j', 0): 'teqi s,j',
    ('tge', 's,j', 0): 'tgei s,j',
    ('tgeu', 's,j', 0): 'tgeiu s,j',
    ('tlt', 's,j', 0): 'tlti s,j',
    ('tltu', 's,j', 0): 'tltiu s,j',
    ('tne', 's,j', 0): 'tnei s,j',
    # The cache-line variants of the unaligned loads and stores.
    ('lcache', 't,o(b)', 0): 'lwl t,o(b)',
    ('flush', 't,o(b)', 0): 'lwr t,o(b)',
    ('scache', 't,o(b)', 0): 'swl t,o(b)',
    ('invalidate', 't,o(b)', 0): 'swr t,o(b)',
    # Data-cache tag read and write are cache operations 5 and 9.
    ('dctr', 'o(b)', 0): 'cache 5,o(b)',
    ('dctw', 'o(b)', 0): 'cache 9,o(b)',
    # sync.l and sync.p are sync with stype 0 and 16.
    ('sync.l', '', 0): 'sync',
    ('sync.p', '', 0): 'sync 16',
}

# Rows LLVM does not assemble at all, with the reason.
SKIP = {
    'bc0f': 'LLVM has no coprocessor 0 branches',
    'bc0fl': 'LLVM has no coprocessor 0 branches',
    'bc0t': 'LLVM has no coprocessor 0 branches',
    'bc0tl': 'LLVM has no coprocessor 0 branches',
    'bc2f': 'LLVM has coprocessor 2 branches only with a CPU feature MIPS IV lacks',
    'bc2fl': 'LLVM has coprocessor 2 branches only with a CPU feature MIPS IV lacks',
    'bc2t': 'LLVM has coprocessor 2 branches only with a CPU feature MIPS IV lacks',
    'bc2tl': 'LLVM has coprocessor 2 branches only with a CPU feature MIPS IV lacks',
    'bc3f': 'LLVM has no coprocessor 3 branches',
    'bc3fl': 'LLVM has no coprocessor 3 branches',
    'bc3t': 'LLVM has no coprocessor 3 branches',
    'bc3tl': 'LLVM has no coprocessor 3 branches',
    'cfc0': 'LLVM has no coprocessor 0 control moves',
    'ctc0': 'LLVM has no coprocessor 0 control moves',
    'cfc2': 'LLVM has coprocessor 2 control moves only with a CPU feature MIPS IV lacks',
    'ctc2': 'LLVM has coprocessor 2 control moves only with a CPU feature MIPS IV lacks',
    'cfc3': 'LLVM has no coprocessor 3 moves',
    'ctc3': 'LLVM has no coprocessor 3 moves',
    'mfc3': 'LLVM has no coprocessor 3 moves',
    'mtc3': 'LLVM has no coprocessor 3 moves',
    'lwc0': 'LLVM has no coprocessor 0 loads (opcode 0x30, later ll)',
    'swc0': 'LLVM has no coprocessor 0 stores (opcode 0x38, later sc)',
    'c0': 'LLVM has no generic coprocessor operations',
    'c1': 'LLVM has no generic coprocessor operations',
    'c2': 'LLVM has no generic coprocessor operations',
    'c3': 'LLVM has no generic coprocessor operations',
    'jalx': 'LLVM accepts jalx only with MIPS16 or microMIPS',
    'prefx': 'LLVM accepts prefx under no MIPS I-IV CPU setting',
    'rfe': 'LLVM has no rfe',
}

ROW = re.compile(r'^\s*\{"([^"]*)",\s*"([^"]*)",\s*(\S+),\s*(\S+),\s*(\S+),\s*([^}]*)\},')


def read_rows():
    rows = []
    with open(TABLE) as f:
        for line in f:
            m = ROW.match(line)
            if m:
                rows.append(m.groups())
    return rows


def isa_level(membership):
    m = re.search(r'insn_isa([1-4])', membership)
    return int(m.group(1)) if m else 0


def assemble(text):
    """The one word llvm-mc makes of text, with the configuration that made it."""
    errors = []
    for triple, cpu in CPUS:
        p = subprocess.run([LLVM_MC, '-triple=' + triple, '-mcpu=' + cpu, '-show-encoding'],
                           input='.set noreorder\n.set noat\n' + text + '\n',
                           capture_output=True, text=True)
        words = re.findall(r'encoding: \[0x(..),0x(..),0x(..),0x(..)\]', p.stdout)
        if p.returncode == 0 and len(words) == 1:
            return int(''.join(words[0]), 16), cpu, None
        errors.append('%s: %s' % (cpu, (p.stderr.strip().splitlines() or ['%d words' % len(words)])[0]))
    return None, None, '; '.join(errors)


def main():
    global LLVM_MC
    ap = argparse.ArgumentParser()
    ap.add_argument('--llvm-mc', default='llvm-mc')
    ap.add_argument('-o', '--output', default=OUT)
    args = ap.parse_args()
    LLVM_MC = args.llvm_mc

    cases, skips, failures = [], [], []
    seen = {}
    for index, (name, ops, match, mask, flags, membership) in enumerate(read_rows()):
        if flags == 'insn_macro' or isa_level(membership) == 0:
            continue
        nth = seen.get((name, ops), 0)
        seen[(name, ops)] = nth + 1
        if name in SKIP:
            skips.append((index, name, ops, SKIP[name]))
            continue
        spelled = SPELL.get((name, ops, nth), (name + ' ' + ops).strip())
        mnemonic, _, form = spelled.partition(' ')
        texts = []
        for variant in (0, 1):
            text = (mnemonic + ' ' + render(form, variant)).strip()
            if text in texts:
                continue
            texts.append(text)
            word, cpu, err = assemble(text)
            if word is None:
                failures.append('row %d %s %s: %s: %s' % (index, name, ops, text, err))
                continue
            cases.append((index, name, ops, text, cpu, word))
            m, k = int(match, 16), int(mask, 16)
            if word & k != m:
                print('note: row %d %s %s does not select %s = 0x%08x' % (index, name, ops, text, word),
                      file=sys.stderr)
    if failures:
        print('\n'.join(failures), file=sys.stderr)
        print('add these rows to SPELL or SKIP', file=sys.stderr)
        return 1

    with open(args.output, 'w') as f:
        f.write('// Generated by gen-llvm-encodings.py from llvm-mc; do not edit.\n')
        f.write('// {row index, name, operands, assembly text, llvm-mc CPU, word}\n')
        f.write('inline constexpr llvm_encoding llvm_encodings[] = {\n')
        for index, name, ops, text, cpu, word in cases:
            f.write('    {%d, "%s", "%s", "%s", "%s", 0x%08x},\n' % (index, name, ops, text, cpu, word))
        f.write('};\n\n')
        f.write('// {row index, name, operands, why llvm-mc cannot check it}\n')
        f.write('inline constexpr llvm_skipped_row llvm_skipped_rows[] = {\n')
        for index, name, ops, why in skips:
            f.write('    {%d, "%s", "%s", "%s"},\n' % (index, name, ops, why))
        f.write('};\n')
    print('%d words for %d rows, %d rows skipped' % (len(cases), len(set(c[0] for c in cases)), len(skips)),
          file=sys.stderr)
    return 0


if __name__ == '__main__':
    sys.exit(main())
