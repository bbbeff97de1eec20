"""mips-macro-run: macro instructions checked by running them.

  mips-macro-run.py WORKDIR [-EB|-EL] [YOMP-OPTION...]

Writes a program that runs every family of macro instruction on chosen operands and
stores each result in a table, assembles it with yomp (and the given options), links it
with vek, runs it in the Unicorn emulator and compares every stored word with the value
computed here. Breaks and traps are recorded (address and code) and stepped over; the
run must raise exactly the ones expected, in order. Prints "ok N" or the differences and
exits 1.
"""
import os
import struct
import subprocess
import sys

from unicorn import UcError, UC_HOOK_CODE, UC_HOOK_INTR
from unicorn.mips_const import UC_MIPS_REG_PC

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
from mips_emu import SELF_BRANCH, load, phys, symbols_of  # noqa: E402

M = 0xffffffff


def s32(v):
    v &= M
    return v - (1 << 32) if v & 0x80000000 else v


def u32(v):
    return v & M


class Program:
    def __init__(self, trap):
        self.lines = []
        self.expect = []          # (slot, value or callable(symbols), text)
        self.traps = []           # expected break/trap codes, in order
        self.trap = trap

    def emit(self, *lines):
        self.lines.extend(lines)

    def store(self, reg, value, text):
        slot = len(self.expect)
        self.emit('\tsw\t%s, %d($16)' % (reg, 4 * slot))
        self.expect.append((slot, value, text))

    def li(self, reg, v):
        self.emit('\tli\t%s, %d' % (reg, s32(v)))


CONSTANTS = [0, 1, -1, 0x7fff, 0x8000, -0x8000, -0x8001, 0xffff, 0x10000, 0x12345678,
             0x12340000, 0x80000000, 0xffff8000, 0x7fffffff, 0xfffffffe, 0x00018000,
             0x0001ffff, 0xdeadbeef, 0x00008001, 0xffff0001]

PAIRS = [(7, 3), (-7, 3), (7, -3), (-7, -3), (100, 7), (0, 5), (0x7fffffff, 2),
         (0x80000000, 3), (0x80000000, 0x80000000), (1, 0xffffffff), (0xfffffffe, 0xffffffff),
         (5, 5), (-1, 1)]

IMMS = [0, 1, -1, 2, 0x7fff, 0x8000, -0x8000, -0x8001, 0xffff, 0x10000, 0x12345678, -5,
        0x7fffffff, 0x80000000]


def cmp_ops():
    lt = lambda a, b: int(s32(a) < s32(b))
    ltu = lambda a, b: int(u32(a) < u32(b))
    return {
        'seq': lambda a, b: int(u32(a) == u32(b)),
        'sne': lambda a, b: int(u32(a) != u32(b)),
        'slt': lt, 'sltu': ltu,
        'sle': lambda a, b: 1 - lt(b, a), 'sleu': lambda a, b: 1 - ltu(b, a),
        'sgt': lambda a, b: lt(b, a), 'sgtu': lambda a, b: ltu(b, a),
        'sge': lambda a, b: 1 - lt(a, b), 'sgeu': lambda a, b: 1 - ltu(a, b),
    }


def build(p):
    p.emit('\t.text', '\t.globl\t_start', '\t.ent\t_start', '_start:', '\tla\t$16, result')
    # li and la
    for v in CONSTANTS:
        p.li('$10', v)
        p.store('$10', u32(v), 'li %#x' % u32(v))
    for off in (0, 4, 0x7ff0, 0x8000, 0x12344, -4):
        p.emit('\tla\t$10, big+%d' % off)
        p.store('$10', (lambda o: lambda sy: u32(sy['big'] + o))(off), 'la big+%d' % off)
    p.emit('\tla\t$10, small+4')
    p.store('$10', lambda sy: u32(sy['small'] + 4), 'la small+4 (gp)')
    p.emit('\tla\t$11, big', '\tla\t$10, 8($11)')
    p.store('$10', lambda sy: u32(sy['big'] + 8), 'la 8($11)')
    p.emit('\tla\t$10, big+0x20($11)')
    p.store('$10', lambda sy: u32(2 * sy['big'] + 0x20), 'la big+0x20($11)')
    # loads and stores at full and gp-relative addresses
    p.emit('\tlw\t$10, big+0x8004')
    p.store('$10', 0x0badf00d, 'lw big+0x8004')
    p.emit('\tli\t$12, 0x5150', '\tsw\t$12, big+0x100', '\tlw\t$10, big+0x100')
    p.store('$10', 0x5150, 'sw/lw big+0x100')
    p.emit('\tlw\t$10, small+4')
    p.store('$10', 0x600d, 'lw small+4 (gp)')
    p.emit('\tli\t$11, 4', '\tlw\t$10, big+0x8000($11)')
    p.store('$10', 0x0badf00d, 'lw big+0x8000($11)')
    wb = (0x0badf00d).to_bytes(4, p.order)
    h = int.from_bytes(wb[0:2], p.order)
    p.emit('\tlh\t$10, big+0x8004', '\tlbu\t$13, big+0x8007', '\taddu\t$10, $10, $13')
    p.store('$10', u32((h - 0x10000 if h & 0x8000 else h) + wb[3]), 'lh+lbu big+0x8004')
    # arithmetic with immediates
    ops_i = {
        'addu': lambda a, i: a + i, 'subu': lambda a, i: a - i,
        'and': lambda a, i: a & i, 'or': lambda a, i: a | i, 'xor': lambda a, i: a ^ i,
        'nor': lambda a, i: ~(a | i),
    }
    for name, f in ops_i.items():
        for imm in (0, 1, -1, 0x7fff, 0x8000, -0x8000, 0xffff, 0x10000, 0x12345678):
            if name in ('and', 'or', 'xor', 'nor') and imm < 0:
                continue
            p.li('$8', 0x13579bdf)
            p.emit('\t%s\t$10, $8, %d' % (name, imm))
            p.store('$10', u32(f(0x13579bdf, imm)), '%s imm %d' % (name, imm))
    # multiplication, division, remainder
    for a, b in PAIRS:
        p.li('$8', a)
        p.li('$9', b)
        sa, sb, ua, ub = s32(a), s32(b), u32(a), u32(b)
        p.emit('\tmul\t$10, $8, $9')
        p.store('$10', u32(sa * sb), 'mul %d %d' % (sa, sb))
        p.emit('\tmulo\t$10, $8, $9')
        if not -2**31 <= sa * sb < 2**31:
            p.traps.append(('tne' if p.trap else 'break', 6))
        else:
            p.store('$10', u32(sa * sb), 'mulo %d %d' % (sa, sb))
        p.emit('\tmulou\t$10, $8, $9')
        if ua * ub >= 2**32:
            p.traps.append(('tne' if p.trap else 'break', 6))
        else:
            p.store('$10', u32(ua * ub), 'mulou %#x %#x' % (ua, ub))
        overflow = sa == -2**31 and sb == -1
        q = abs(sa) // abs(sb) * (1 if (sa < 0) == (sb < 0) else -1)
        r = sa - q * sb
        p.emit('\tdiv\t$10, $8, $9')
        if overflow:
            p.traps.append(('teq' if p.trap else 'break', 6))
        else:
            p.store('$10', u32(q), 'div %d %d' % (sa, sb))
        p.emit('\trem\t$10, $8, $9')
        if overflow:
            p.traps.append(('teq' if p.trap else 'break', 6))
        else:
            p.store('$10', u32(r), 'rem %d %d' % (sa, sb))
        p.emit('\tdivu\t$10, $8, $9')
        p.store('$10', ua // ub, 'divu %#x %#x' % (ua, ub))
        p.emit('\tremu\t$10, $8, $9')
        p.store('$10', ua % ub, 'remu %#x %#x' % (ua, ub))
    # by zero: registers and immediates
    p.li('$8', 9)
    for m in ('div', 'divu', 'rem', 'remu'):
        p.emit('\t%s\t$10, $8, $0' % m)
        p.traps.append(('teq' if p.trap else 'break', 7))
        p.li('$9', 0)
        p.emit('\t%s\t$10, $8, $9' % m)
        p.traps.append(('teq' if p.trap else 'break', 7))
        p.emit('\t%s\t$10, $8, 0' % m)
        p.traps.append(('teq' if p.trap else 'break', 7))
    for a in (100, -100, 0x80000000):
        for imm in (1, -1, 7, -7, 0x10000, 0x12345):
            p.li('$8', a)
            sa, ua = s32(a), u32(a)
            q = abs(sa) // abs(imm) * (1 if (sa < 0) == (imm < 0) else -1)
            for m, v in (('div', q), ('rem', sa - q * imm),
                         ('divu', ua // u32(imm)), ('remu', ua % u32(imm)),
                         ('mul', sa * imm)):
                if m == 'div' and sa == -2**31 and imm == -1:
                    continue   # a neg, which traps on this overflow
                p.emit('\t%s\t$10, $8, %d' % (m, imm))
                p.store('$10', u32(v), '%s %d imm %d' % (m, sa, imm))
    # rotates, abs, neg
    for v in (0x12345678, 0x80000001):
        for n in (0, 1, 4, 31, 32, 33):
            p.li('$8', v)
            p.li('$9', n)
            k = n % 32
            rol = u32((v << k) | (v >> (32 - k))) if k else v
            ror = u32((v >> k) | (v << (32 - k))) if k else v
            p.emit('\trol\t$10, $8, $9')
            p.store('$10', rol, 'rol %#x %d' % (v, n))
            p.emit('\tror\t$10, $8, $9')
            p.store('$10', ror, 'ror %#x %d' % (v, n))
            if n < 32:
                p.emit('\trol\t$10, $8, %d' % n)
                p.store('$10', rol, 'rol %#x imm %d' % (v, n))
                p.emit('\tror\t$10, $8, %d' % n)
                p.store('$10', ror, 'ror %#x imm %d' % (v, n))
    for v in (5, -5, 0, 0x7fffffff, -0x7fffffff):
        p.li('$8', v)
        p.emit('\tabs\t$10, $8')
        p.store('$10', u32(abs(v)), 'abs %d' % v)
        p.emit('\tmove\t$10, $8', '\tabs\t$10')
        p.store('$10', u32(abs(v)), 'abs %d in place' % v)
        p.emit('\tneg\t$10, $8')
        p.store('$10', u32(-v), 'neg %d' % v)
        p.emit('\tnegu\t$10, $8')
        p.store('$10', u32(-v), 'negu %d' % v)
    # set on condition, registers and immediates
    for name, f in cmp_ops().items():
        for a, b in ((3, 3), (3, 4), (4, 3), (-1, 1), (1, -1), (0, 0), (0x80000000, 0x7fffffff)):
            p.li('$8', a)
            p.li('$9', b)
            p.emit('\t%s\t$10, $8, $9' % name)
            p.store('$10', f(a, b), '%s %d %d' % (name, s32(a), s32(b)))
            if a == 0:
                p.emit('\t%s\t$10, $0, $9' % name)
                p.store('$10', f(0, b), '%s $0 %d' % (name, s32(b)))
        for a in (0, 5, -5, 0x12345678, 0x80000000, 0x7fff, 0x8000):
            for imm in IMMS:
                p.li('$8', a)
                p.emit('\t%s\t$10, $8, %d' % (name, s32(imm)))
                p.store('$10', f(a, imm), '%s %#x imm %d' % (name, u32(a), s32(imm)))
        for imm in (0, 1, -1, 5):
            p.emit('\t%s\t$10, $0, %d' % (name, imm))
            p.store('$10', f(0, imm), '%s $0 imm %d' % (name, imm))
    # branches, registers and immediates, normal and likely
    lt = lambda a, b: s32(a) < s32(b)
    ltu = lambda a, b: u32(a) < u32(b)
    conds = {
        'beq': lambda a, b: u32(a) == u32(b), 'bne': lambda a, b: u32(a) != u32(b),
        'blt': lt, 'ble': lambda a, b: not lt(b, a), 'bgt': lambda a, b: lt(b, a),
        'bge': lambda a, b: not lt(a, b),
        'bltu': ltu, 'bleu': lambda a, b: not ltu(b, a), 'bgtu': lambda a, b: ltu(b, a),
        'bgeu': lambda a, b: not ltu(a, b),
    }
    label = [0]

    def branch(text, taken, setup):
        label[0] += 1
        n = label[0]
        p.emit(*setup)
        p.emit('\tli\t$10, 2', text % ('T%d' % n), '\tli\t$10, 0', '\tb\tE%d' % n,
               'T%d:\tli\t$10, 1' % n, 'E%d:' % n)
        p.store('$10', int(taken), text.replace('\t', ' ') % 'L')

    values = (0, 1, -1, 5, 0x7fffffff, 0x80000000, 0xffffffff, 0x8000, -0x8000)
    for likely in ('', 'l'):
        if likely:
            p.emit('\t.set\tmips2')
        for name, f in conds.items():
            for a, b in ((3, 3), (3, 4), (4, 3), (-1, 1), (0, 0), (0, 5), (5, 0),
                         (0x80000000, 0x7fffffff)):
                branch('\t%s%s\t$8, $9, %%s' % (name, likely), f(a, b),
                       ['\tli\t$8, %d' % s32(a), '\tli\t$9, %d' % s32(b)])
                branch('\t%s%s\t$0, $9, %%s' % (name, likely), f(0, b),
                       ['\tli\t$9, %d' % s32(b)])
                branch('\t%s%s\t$8, $0, %%s' % (name, likely), f(a, 0),
                       ['\tli\t$8, %d' % s32(a)])
            for a in (0, 3, -3, 0x7fffffff, 0x80000000):
                for imm in values:
                    branch('\t%s%s\t$8, %d, %%s' % (name, likely, s32(imm)), f(a, imm),
                           ['\tli\t$8, %d' % s32(a)])
            for imm in (0, 1, 0xffffffff):
                branch('\t%s%s\t$0, %d, %%s' % (name, likely, s32(imm)), f(0, imm), [])
        if likely:
            p.emit('\t.set\tmips0')
    # unaligned loads and stores, offsets and addresses
    data = [0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99]
    order = p.order
    def word(bs):
        return int.from_bytes(bytes(bs), order)
    p.emit('\tla\t$11, bytes')
    for off in (0, 1, 2, 3, 5):
        p.emit('\tulw\t$10, %d($11)' % off)
        p.store('$10', word(data[off:off + 4]), 'ulw %d' % off)
        p.emit('\tulh\t$10, %d($11)' % off)
        h = word(data[off:off + 2])
        p.store('$10', u32(h - 0x10000 if h & 0x8000 else h), 'ulh %d' % off)
        p.emit('\tulhu\t$10, %d($11)' % off)
        p.store('$10', h, 'ulhu %d' % off)
    p.emit('\tulw\t$10, bytes+3', '\tulh\t$12, bytes+1', '\taddu\t$10, $10, $12')
    h = word(data[1:3])
    p.store('$10', u32(word(data[3:7]) + (h - 0x10000 if h & 0x8000 else h)), 'ulw/ulh address')
    p.emit('\tulhu\t$10, bytes+6')
    p.store('$10', word(data[6:8]), 'ulhu address')
    p.emit('\tli\t$11, 1', '\tulw\t$10, bytes+1($11)')
    p.store('$10', word(data[2:6]), 'ulw address(base)')
    # stores: into a zeroed buffer, then read back aligned
    p.emit('\tla\t$11, ubuf', '\tli\t$12, 0x8899aabb', '\tusw\t$12, 1($11)',
           '\tli\t$12, 0xccdd', '\tush\t$12, 6($11)', '\tli\t$12, 0x01020304',
           '\tusw\t$12, ubuf+9', '\tli\t$12, 0xeeff', '\tush\t$12, ubuf+14',
           '\tlw\t$10, 0($11)')
    buf = bytearray(16)
    buf[1:5] = (0x8899aabb).to_bytes(4, order)
    buf[6:8] = (0xccdd).to_bytes(2, order)
    buf[9:13] = (0x01020304).to_bytes(4, order)
    buf[14:16] = (0xeeff).to_bytes(2, order)
    for i in range(4):
        if i:
            p.emit('\tlw\t$10, %d($11)' % (4 * i))
        p.store('$10', word(buf[4 * i:4 * i + 4]), 'usw/ush word %d' % i)
    p.emit('\tli\t$12, 0xccdd', '\tush\t$12, 6($11)')
    p.store('$12', 0xccdd, 'ush keeps its register')
    p.emit('\tli\t$12, 0xeeff', '\tush\t$12, ubuf+14')
    p.store('$12', 0xeeff, 'ush address keeps its register')
    # doubleword pairs below ISA 3
    p.emit('\tld\t$12, dw', '\tsw\t$12, dwout', '\tsw\t$13, dwout+4')
    p.emit('\tlw\t$10, dwout')
    p.store('$10', 0x01234567, 'ld pair first')
    p.emit('\tlw\t$10, dwout+4')
    p.store('$10', 0x89abcdef, 'ld pair second')
    p.emit('\tli\t$11, 8', '\tld\t$12, dw-8($11)', '\tsd\t$12, dwout+8', '\tlw\t$10, dwout+8')
    p.store('$10', 0x01234567, 'ld/sd pair with base first')
    p.emit('\tlw\t$10, dwout+12')
    p.store('$10', 0x89abcdef, 'ld/sd pair with base second')
    p.emit('\tld\t$12, sdw', '\tsd\t$12, sdwout', '\tlw\t$10, sdwout+4')
    p.store('$10', 0xfedcba98, 'ld/sd gp-relative pair second')
    p.emit('\tlw\t$10, sdwout')
    p.store('$10', 0x76543210, 'ld/sd gp-relative pair first')
    p.emit('\tla\t$11, dw', '\tld\t$12, 0($11)', '\tsd\t$12, 16($11)', '\tlw\t$10, 20($11)')
    p.store('$10', 0x89abcdef, 'ld/sd offset(base)')
    # floating constants into general registers: a double's high word in the even
    # register on big-endian output, in the odd one on little-endian
    for v in (1.5, 0.1, -2.0, 1e300, 0.0, 3.0e-5):
        bits = struct.unpack('>Q', struct.pack('>d', v))[0]
        hi, lo = bits >> 32, bits & M
        p.emit('\tli.d\t$12, %r' % v)
        p.store('$12', hi if order == 'big' else lo, 'li.d %r even' % v)
        p.store('$13', lo if order == 'big' else hi, 'li.d %r odd' % v)
        if abs(v) < 1e38:
            p.emit('\tli.s\t$12, %r' % v)
            p.store('$12', struct.unpack('>I', struct.pack('>f', v))[0], 'li.s %r' % v)
    p.emit('1:\tb\t1b', '\tnop', '\t.end\t_start')
    n = len(p.expect)
    p.emit('\t.data', '\t.globl\tresult', 'result:\t.space\t%d' % (4 * n),
           '\t.globl\tbytes', 'bytes:\t.byte\t%s' % ', '.join('%#x' % b for b in data),
           '\t.align\t2', '\t.globl\tubuf', 'ubuf:\t.space\t16',
           '\t.globl\tdw', 'dw:\t.word\t0x01234567, 0x89abcdef', '\t.space\t16',
           '\t.globl\tdwout', 'dwout:\t.space\t16',
           '\t.globl\tbig', 'big:\t.space\t0x8004', '\t.word\t0x0badf00d', '\t.space\t0x12400',
           '\t.sdata', '\t.globl\tsmall', 'small:\t.word\t0, 0x600d',
           '\t.globl\tsdw', 'sdw:\t.word\t0x76543210, 0xfedcba98',
           '\t.globl\tsdwout', 'sdwout:\t.space\t8')


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit('mips-macro-run: %s failed:\n%s%s' % (' '.join(cmd), r.stdout, r.stderr))
    return r.stdout


def main(argv):
    work = argv[0]
    order = 'big'
    opts = []
    for a in argv[1:]:
        if a == '-EL':
            order = 'little'
        elif a == '-EB':
            order = 'big'
        else:
            opts.append(a)
    flag = '-EB' if order == 'big' else '-EL'
    p = Program('--trap' in opts)
    p.order = order
    build(p)
    src = os.path.join(work, 'macros.s')
    obj = os.path.join(work, 'macros.o')
    exe = os.path.join(work, 'macros')
    img = os.path.join(work, 'macros.bin')
    with open(src, 'w') as f:
        f.write('\n'.join(p.lines) + '\n')
    run(['yomp', flag] + opts + ['-o', obj, src])
    run(['vek', flag, '-o', exe, obj])
    run(['zenvit', '-O', 'binary', exe, img])
    symbols = symbols_of(run(['lurvex', '-t', exe]).splitlines())
    mu = load(open(img, 'rb').read(), symbols, order)
    state = {'done': False, 'traps': []}

    def insn_at(addr):
        return int.from_bytes(mu.mem_read(phys(addr), 4), order)

    def on_code(uc, address, size, data):
        state['pc'] = address
        if insn_at(address) == SELF_BRANCH:
            state['done'] = True
            uc.emu_stop()

    def on_intr(uc, intno, data):
        # The emulator is already at the exception vector: the instruction that raised it
        # is the last one the code hook saw.
        pc = state['pc']
        w = insn_at(pc)
        if (w & 0xfc00003f) == 0x0000000d:
            state['traps'].append(('break', (w >> 16) & 0x3ff))
        elif (w & 0xfc00003f) in (0x34, 0x36):
            state['traps'].append(('teq' if (w & 0x3f) == 0x34 else 'tne', 0))
        else:
            state['traps'].append(('exception %d at %#x' % (intno, pc), 0))
            uc.emu_stop()
            return
        uc.reg_write(UC_MIPS_REG_PC, pc + 4)

    mu.hook_add(UC_HOOK_CODE, on_code)
    mu.hook_add(UC_HOOK_INTR, on_intr)
    try:
        mu.emu_start(symbols['_start'], 0xffffffff, count=5000000)
    except UcError as e:
        sys.exit('mips-macro-run: %s at pc 0x%08x' % (e, mu.reg_read(UC_MIPS_REG_PC)))
    if not state['done']:
        sys.exit('mips-macro-run: the program did not finish')
    bad = 0
    data = mu.mem_read(phys(symbols['result']), 4 * len(p.expect))
    for slot, value, text in p.expect:
        if callable(value):
            value = value(symbols)
        got = int.from_bytes(data[4 * slot:4 * slot + 4], order)
        if got != value:
            print('slot %d (%s): got %08x, expected %08x' % (slot, text, got, value))
            bad += 1
    want = [(k, c if k == 'break' else 0) for k, c in p.traps]
    if state['traps'] != want:
        print('traps: got %s, expected %s' % (state['traps'], want))
        bad += 1
    if bad:
        sys.exit(1)
    print('ok %d' % len(p.expect))


main(sys.argv[1:])
