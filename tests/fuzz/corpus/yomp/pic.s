	.abicalls
	.set noreorder
	.cpload $25
	.set reorder
	.cprestore 16
	la $4,x
	lw $5,x+4
	jal f
	jal $4
	.cpadd $4
	.gpword x
