	.text
f:	nop
L1:	la $4,L2-L1
	lw $2,L2-L1($4)
	.word L2-L1
L2:	nop
	bal f
