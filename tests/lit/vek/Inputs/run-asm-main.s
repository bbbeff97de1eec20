# Stores a row of results that the test compares; calls code in another object.
	.text
	.globl	_start
	.ent	_start
_start:
	la	$16, result
	# arithmetic
	li	$8, 5
	li	$9, 7
	addu	$10, $8, $9
	sw	$10, 0($16)
	# a large constant
	li	$8, 0x12345678
	sw	$8, 4($16)
	# a loop with a branch on an immediate: 1 + 2 + ... + 10
	move	$10, $0
	li	$8, 1
1:	addu	$10, $10, $8
	addiu	$8, $8, 1
	ble	$8, 10, 1b
	sw	$10, 8($16)
	# division and remainder macros
	li	$8, 100
	li	$9, 7
	div	$10, $8, $9
	sw	$10, 12($16)
	rem	$10, $8, $9
	sw	$10, 16($16)
	# multiplication with overflow check
	li	$8, 1000
	mulo	$10, $8, $9
	sw	$10, 20($16)
	# an unaligned load
	la	$11, bytes
	ulw	$10, 1($11)
	sw	$10, 24($16)
	# gp-relative small data
	lw	$10, small
	sw	$10, 28($16)
	# a call to the other object, which doubles its argument
	li	$4, 21
	jal	twice
	sw	$2, 32($16)
	# bss: cleared by nobody but the image, then written and read back
	la	$11, counter
	li	$8, 3
	sw	$8, 0($11)
	lw	$10, 0($11)
	sw	$10, 36($16)
	# a branch comparing with an immediate that is not taken
	li	$8, 4
	beq	$8, 5, 2f
	li	$10, 0x600d
	sw	$10, 40($16)
2:
3:	b	3b
	nop
	.end	_start

	.data
	.globl	result
result:	.space	44
bytes:	.byte	0x11, 0x22, 0x33, 0x44, 0x55, 0x66
	.sdata
small:	.word	0xcafe
	.bss
counter: .space	4
