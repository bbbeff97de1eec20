# Rewrites what the machine's clang writes for MIPS into this assembler's syntax: ELF-only
# directives go, $-local labels become L labels, register and section names are
# spelled the ECOFF way, trap codes (which the trap rows do not take) are dropped.
/^\t\.abicalls/d
/^\t\.option\tpic0/d
/^\t\.section\t\.mdebug/d
/^\t\.section\t"\.note/,$d
/^\t\.nan/d
/^\t\.module/d
/^\t\.set\tnomicromips/d
/^\t\.set\tnomips16/d
/^\t\.type/d
/^\t\.size/d
/^\t\.addrsig/d
/^\t\.ident/d
s/^\t\.p2align\t/\t.align\t/
s/\$BB/LBB/g
s/\$func_end/Lfunc_end/g
s/\$JTI/LJTI/g
s/\$CPI/LCPI/g
s/\$zero/$0/g
s/\$ra\b/$31/g
s/\$v\([01]\)\b/$\1+2/g
s/^\t\.section\t\.rodata[^,]*,.*$/\t.rdata/
s/^\t\.section\t\.rodata.*$/\t.rdata/
s/^\t\.section\t\.sdata.*$/\t.sdata/
s/^\t\.section\t\.sbss.*$/\t.section .sbss/
s/^\t\.section\t\.bss.*$/\t.bss/
s/^\t\.4byte\t/\t.word\t/
s/^\t\.8byte\t/\t.dword\t/
s/^\t\.p2align/\t.align/
s/^\t\.file\t"/\t.file\t1 "/
s/^\t\(teq\|tne\|tge\|tgeu\|tlt\|tltu\)\t\([^,]*\), \([^,]*\), [0-9]*$/\t\1\t\2, \3/
