"""mips-run: runs a linked MIPS program in the Unicorn emulator and prints memory words.

  mips-run.py [-EB|-EL] IMAGE SYMBOLS [--dump NAME COUNT]...

IMAGE is the program as a raw image (zenvit -O binary), SYMBOLS the symbol listing of the
executable (lurvex -t). The image is loaded at _ftext and run from _start with $gp set to
_gp and a stack below the image, until it reaches a branch to itself ("b ."); then COUNT
words from each NAME are printed as "NAME: w0 w1 ..." in hexadecimal. Running too long or
touching memory outside the program is an error.
"""
import re
import sys

from unicorn import Uc, UcError, UC_ARCH_MIPS, UC_MODE_MIPS32, UC_MODE_BIG_ENDIAN, \
    UC_MODE_LITTLE_ENDIAN, UC_HOOK_CODE
from unicorn.mips_const import UC_MIPS_REG_GP, UC_MIPS_REG_SP, UC_MIPS_REG_PC

SELF_BRANCH = 0x1000ffff
MAX_STEPS = 2000000
WINDOW = 0x400000          # mapped around the image: program, data and stack


def main(argv):
    order = 'little'
    if argv and argv[0] in ('-EB', '-EL'):
        order = 'big' if argv[0] == '-EB' else 'little'
        argv = argv[1:]
    image_name, symbols_name = argv[0], argv[1]
    dumps = []
    rest = argv[2:]
    while rest:
        if rest[0] != '--dump' or len(rest) < 3:
            sys.exit('mips-run: bad arguments')
        dumps.append((rest[1], int(rest[2], 0)))
        rest = rest[3:]

    symbols = {}
    for line in open(symbols_name):
        m = re.match(r'^\[\s*\d+\] e ([0-9a-f]{8}) .*\s(\S+)$', line)
        if m:
            symbols[m.group(2)] = int(m.group(1), 16)
    image = open(image_name, 'rb').read()

    # Addresses in kseg0 and kseg1 reach physical memory through their low 29 bits.
    def phys(addr):
        return addr & 0x1fffffff

    base = symbols['_ftext']
    start = phys(base) & ~(WINDOW - 1)
    mode = UC_MODE_MIPS32 + (UC_MODE_BIG_ENDIAN if order == 'big' else UC_MODE_LITTLE_ENDIAN)
    mu = Uc(UC_ARCH_MIPS, mode)
    mu.mem_map(start, 2 * WINDOW)
    mu.mem_write(phys(base), image)
    if '_gp' in symbols:
        mu.reg_write(UC_MIPS_REG_GP, symbols['_gp'])
    mu.reg_write(UC_MIPS_REG_SP, (base & 0xe0000000) + start + 2 * WINDOW - 16)

    state = {'done': False}

    def on_code(uc, address, size, data):
        if int.from_bytes(uc.mem_read(address, 4), order) == SELF_BRANCH:
            state['done'] = True
            uc.emu_stop()

    mu.hook_add(UC_HOOK_CODE, on_code)
    try:
        mu.emu_start(symbols['_start'], 0xffffffff, count=MAX_STEPS)
    except UcError as e:
        sys.exit('mips-run: %s at pc 0x%08x' % (e, mu.reg_read(UC_MIPS_REG_PC)))
    if not state['done']:
        sys.exit('mips-run: the program did not finish')
    for name, count in dumps:
        data = mu.mem_read(phys(symbols[name]), 4 * count)
        words = [int.from_bytes(data[i:i + 4], order) for i in range(0, 4 * count, 4)]
        print('%s: %s' % (name, ' '.join('%08x' % w for w in words)))


main(sys.argv[1:])
