"""mips-dli-check: dli of many 64-bit constants at -mips3, the emitted sequences (lui, ori,
addiu, daddiu, dsll, dsll32, dsrl, dsrl32) interpreted from lurvex -d and compared with
the constants.  mips-dli-check.py WORKDIR; prints "checked N bad 0" or the mismatches."""
import subprocess, re, random
import os, sys
B=''
work=sys.argv[1]
M=(1<<64)-1
vals=[0,1,-1,0x7fff,0x8000,-0x8000,-0x8001,0xffff,0x10000,0x7fffffff,0x80000000,0xffffffff,0x100000000,
      0x123456789,0x123456789abcdef0,0xffffffff00000000,0xffffffff80000000,0xffffffff7fffffff,0x8000000000000000,
      0x7fffffffffffffff,0xffffffffffff0000,0x0000ffff00000000,0x00ff000000000000,0xfff0000000000000,0x00000fffffffffff,
      0x0fffffffffffff00,0x1234000000000000,0x0000123400000000,0x12340000,0xffff0000ffff0000,0x8000000080000000,
      -2,-0x12345678,0xfffffffffffff000,0x00000000fffff000]
random.seed(5)
for _ in range(200):
    k=random.choice([16,32,48,64])
    v=random.getrandbits(k)
    if random.random()<0.3: v = v << random.randint(0,40)
    vals.append(v & M)
src=['\t.set noreorder']
for v in vals:
    src.append('\tdli $4,%s' % (hex(v) if v>=0 else str(v)))
    src.append('\tteq $0,$0')
open(os.path.join(work,'d.s'),'w').write('\n'.join(src)+'\n')
asm=subprocess.run([B+'yomp','-mips3',os.path.join(work,'d.s'),'-o',os.path.join(work,'d.o')],capture_output=True,text=True)
sys.stderr.write(asm.stderr)
out=subprocess.run([B+'lurvex','-d',os.path.join(work,'d.o')],capture_output=True,text=True).stdout
seqs=[[]]
for line in out.splitlines():
    m=re.match(r'^\s*[0-9a-f]+:\s+[0-9a-f]{8}\s+(\S+)\s*(.*)$',line)
    if not m: continue
    op,args=m.group(1),m.group(2)
    if op=='teq': seqs.append([]); continue
    seqs[-1].append((op,args))
def sx(v,b): v&=(1<<b)-1; return v-(1<<b) if v>>(b-1) else v
def num(s): return int(s,0)
bad=0 if len(seqs)==len(vals)+1 else 1
for v,seq in zip(vals,seqs):
    r=0
    for op,args in seq:
        a=[x.strip() for x in args.split(',')]
        if op=='lui': r=sx(num(a[1])<<16,32)&M
        elif op=='ori': r=(r if a[1]=='$a0' else 0)|num(a[2])
        elif op=='li': r=num(a[1])&M   # addiu or ori from $zero, as the printer shows it
        elif op=='addiu': src_=(r if a[1]=='$a0' else 0); r=sx(src_+sx(num(a[2]),16),32)&M
        elif op=='daddiu': src_=(r if a[1]=='$a0' else 0); r=(src_+sx(num(a[2]),16))&M
        elif op=='dsll': r=(r<<num(a[2]))&M
        elif op=='dsll32': r=(r<<(num(a[2])+32))&M
        elif op=='dsrl': r=r>>num(a[2])
        elif op=='dsrl32': r=r>>(num(a[2])+32)
        elif op=='move': r=0
        else: print('unknown',op,args); r=None; break
    want=v&M
    if r!=want: bad+=1; print('value %#x: got %s from %s' % (want, hex(r) if r is not None else r, seq))
print('checked',len(vals),'bad',bad)
sys.exit(1 if bad or asm.returncode else 0)
