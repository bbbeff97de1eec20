# The demo program: adds 1 to 10 with a call to the other file, stores the sum in `result`
# and stops at a branch to itself.
	.text
	.globl	_start
	.ent	_start
_start:
	la	$16, result
	move	$17, $0
	li	$8, 1
1:	move	$4, $8
	jal	add_to
	addiu	$8, $8, 1
	ble	$8, 10, 1b
	sw	$17, 0($16)
2:	b	2b
	nop
	.end	_start
	.data
	.globl	result
result:	.word	0
