	.text
	.globl f
	.ent f
f:	lw $4,0($5)
	addu $6,$4,$7
	beq $6,$0,1f
	mflo $2
	mult $4,$5
1:	jr $31
	.end f
