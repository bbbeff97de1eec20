	.set mips16
	addiu $2,1000
	addiu.t $2,5
	jal f
	move $3,$4
	b L
	lw $2,4($3)
	entry $4-$7,$16,$31
L:	exit $f0,$16-$17,$31
	div $2,$3
	beq $2,$3,L
f:	jr $31
