	.set noreorder
	nop
	.set reorder
	.set push
	.set mips3
	daddu $4,$5,$6
	.set pop
	.align 3
	.word 1
	.half 2
	.double 1.0
	.float 2.5
	.sdata
s:	.word 5
	.rdata
	.asciiz "ab"
	.text
	.globl g .text
g:	.insn
	.gpword s
