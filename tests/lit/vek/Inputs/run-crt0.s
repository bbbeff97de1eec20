# Sets up a stack and calls start_c; stops at the branch to itself.
	.text
	.globl	_start
	.ent	_start
_start:
	la	$29, stack_top
	jal	start_c
	nop
1:	b	1b
	nop
	.end	_start
	.bss
	.space	4096
stack_top:
	.space	16
