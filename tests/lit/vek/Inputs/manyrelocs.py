# Writes an object description with N word relocations in .text against one symbol.
import sys

n = int(sys.argv[1])
out = sys.stdout
out.write('target ecoff-littlemips\n')
out.write('section .text %d flags=alloc,load,code,contents,reloc\n' % (4 * n))
for _ in range(n // 16):
    out.write('data .text ' + '00' * 64 + '\n')
out.write('symbol ext *UND* 0\n')
for i in range(n):
    out.write('reloc .text %d 32 ext\n' % (4 * i))
