"""clang-filter: rewrites the parts of clang's MIPS assembly (--target=mips-unknown-elf)
that belong to ELF assemblers into this assembler's terms: ELF-only directives are dropped,
.p2align, .4byte and .2byte become .align, .word and .half, sections become directives, a gp-relative operand becomes the plain symbol (which the
assembler addresses through $gp itself when the symbol is small data), and register names
become numbers."""
import re
import sys

DROP = re.compile(r'^\s*\.(section\s+\.mdebug|nan|module|type|size|addrsig|ident|'
                  r'file|addrsig_sym|set\s+(no)?micromips|set\s+(no)?mips16|abicalls|option|cfi_\w+|'
                  r'section\s+"?\.note|previous)\b')
NAMES = {'zero': 0, 'at': 1, 'v0': 2, 'v1': 3, 'a0': 4, 'a1': 5, 'a2': 6, 'a3': 7,
         't0': 8, 't1': 9, 't2': 10, 't3': 11, 't4': 12, 't5': 13, 't6': 14, 't7': 15,
         's0': 16, 's1': 17, 's2': 18, 's3': 19, 's4': 20, 's5': 21, 's6': 22, 's7': 23,
         't8': 24, 't9': 25, 'k0': 26, 'k1': 27, 'gp': 28, 'sp': 29, 'fp': 30, 's8': 30,
         'ra': 31}
REG = re.compile(r'\$(%s)\b' % '|'.join(sorted(NAMES, key=len, reverse=True)))

for line in sys.stdin:
    if DROP.match(line):
        continue
    line = re.sub(r'^(\s*)\.p2align\b', r'\1.align', line)
    line = re.sub(r'^(\s*)\.section\s+\.bss\b.*', r'\1.bss', line)
    line = re.sub(r'^(\s*)\.section\s+\.sdata\b.*', r'\1.sdata', line)
    line = re.sub(r'^(\s*)\.section\s+\.data\b.*', r'\1.data', line)
    line = re.sub(r'^(\s*)\.4byte\b', r'\1.word', line)
    line = re.sub(r'^(\s*)\.2byte\b', r'\1.half', line)
    line = re.sub(r'^(\s*)\.section\s+\.rodata\b.*', r'\1.rdata', line)
    line = re.sub(r'%gp_rel\(([^)]*)\)\(\$(gp|28)\)', r'\1', line)
    line = REG.sub(lambda m: '$%d' % NAMES[m.group(1)], line)
    sys.stdout.write(line)
