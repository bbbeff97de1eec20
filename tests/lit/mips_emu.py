"""mips_emu: what the emulator runners share: a linked program's symbols from its
symbol listing (lurvex -t) and its raw image (zenvit -O binary) loaded into a Unicorn
MIPS machine, with $gp set to _gp and a stack below the image.
"""
import re

from unicorn import Uc, UC_ARCH_MIPS, UC_MODE_MIPS32, UC_MODE_BIG_ENDIAN, UC_MODE_LITTLE_ENDIAN
from unicorn.mips_const import UC_MIPS_REG_GP, UC_MIPS_REG_SP

SELF_BRANCH = 0x1000ffff   # "b .": where the programs stop
WINDOW = 0x400000          # mapped around the image: program, data and stack


def symbols_of(lines):
    """The external symbols of a symbol listing, name to address."""
    symbols = {}
    for line in lines:
        m = re.match(r'^\[\s*\d+\] e ([0-9a-f]{8}) .*\s(\S+)$', line)
        if m:
            symbols[m.group(2)] = int(m.group(1), 16)
    return symbols


def phys(addr):
    """Addresses in kseg0 and kseg1 reach physical memory through their low 29 bits."""
    return addr & 0x1fffffff


def load(image, symbols, order):
    """A machine of the byte order ('big' or 'little') with the image at _ftext."""
    base = symbols['_ftext']
    start = phys(base) & ~(WINDOW - 1)
    mode = UC_MODE_MIPS32 + (UC_MODE_BIG_ENDIAN if order == 'big' else UC_MODE_LITTLE_ENDIAN)
    mu = Uc(UC_ARCH_MIPS, mode)
    mu.mem_map(start, 2 * WINDOW)
    mu.mem_write(phys(base), image)
    if '_gp' in symbols:
        mu.reg_write(UC_MIPS_REG_GP, symbols['_gp'])
    mu.reg_write(UC_MIPS_REG_SP, (base & 0xe0000000) + start + 2 * WINDOW - 16)
    return mu
