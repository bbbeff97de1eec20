#!/usr/bin/env python3
"""run-mips EXE SYMBOL: run a MIPS executable in the Unicorn emulator and print the
32-bit word at SYMBOL in hexadecimal.

The executable is converted to a raw image with `zenvit -O binary`, its section
addresses come from `lurvex -h` and its symbols from `pindo`. It runs from its start
symbol (_start, else __start) until it reaches the symbol `done`; the byte order is taken from the
file format line.
"""
import os
import re
import subprocess
import sys
import tempfile

from unicorn import Uc, UC_ARCH_MIPS, UC_MODE_MIPS32, UC_MODE_BIG_ENDIAN, UC_MODE_LITTLE_ENDIAN
from unicorn.mips_const import UC_MIPS_REG_SP, UC_MIPS_REG_GP

exe, symbol = sys.argv[1], sys.argv[2]

headers = subprocess.run(['lurvex', '-h', exe], check=True, capture_output=True, text=True).stdout
big = 'bigmips' in headers
starts = []
for line in headers.splitlines():
    m = re.match(r'\s*\d+\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)', line)
    if m and int(m.group(1), 16):
        starts.append(int(m.group(3), 16))
base = min(starts)

symbols = {}
for line in subprocess.run(['pindo', exe], check=True, capture_output=True, text=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 3:
        symbols[parts[2]] = int(parts[0], 16)

with tempfile.TemporaryDirectory() as tmp:
    image_path = os.path.join(tmp, 'image.bin')
    subprocess.run(['zenvit', '-O', 'binary', exe, image_path], check=True)
    image = open(image_path, 'rb').read()

# The program's addresses are kernel segment addresses; the emulator sees them as
# ordinary virtual ones of a flat memory.
size = 0x200000
region = base & ~0xfffff
uc = Uc(UC_ARCH_MIPS, UC_MODE_MIPS32 + (UC_MODE_BIG_ENDIAN if big else UC_MODE_LITTLE_ENDIAN))
uc.mem_map(region, size)
uc.mem_write(base, image)
uc.reg_write(UC_MIPS_REG_SP, region + size - 16)
if '_gp' in symbols:
    uc.reg_write(UC_MIPS_REG_GP, symbols['_gp'])
start = symbols.get('_start', symbols.get('__start'))
uc.emu_start(start, symbols['done'], count=100000)
word = uc.mem_read(symbols[symbol], 4)
print('%08x' % int.from_bytes(word, 'big' if big else 'little'))
