"""mips-run: runs a linked MIPS program in the Unicorn emulator and prints memory words.

  mips-run.py [-EB|-EL] IMAGE SYMBOLS [--dump NAME COUNT]...

IMAGE is the program as a raw image (zenvit -O binary), SYMBOLS the symbol listing of the
executable (lurvex -t). The image is loaded at _ftext and run from _start with $gp set to
_gp and a stack below the image, until it reaches a branch to itself ("b ."); then COUNT
words from each NAME are printed as "NAME: w0 w1 ..." in hexadecimal. Running too long or
touching memory outside the program is an error.
"""
import os
import sys

from unicorn import UcError, UC_HOOK_CODE
from unicorn.mips_const import UC_MIPS_REG_PC

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
from mips_emu import SELF_BRANCH, load, phys, symbols_of  # noqa: E402

MAX_STEPS = 2000000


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

    symbols = symbols_of(open(symbols_name))
    mu = load(open(image_name, 'rb').read(), symbols, order)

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
