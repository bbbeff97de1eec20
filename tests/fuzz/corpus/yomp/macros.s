	li $4,0x12345678
	la $5,x+0x8000
	div $4,$5,$6
	remu $4,$5,7
	mulo $4,$5,$6
	rol $4,$5,3
	sge $4,$5,-7
	bleu $4,100,L
	ulw $4,1($5)
	ush $4,x+3
	ld $4,x
	l.d $f4,x
	li.d $f2,1.5
L:	nop
	.data
x:	.word 1,2,3
