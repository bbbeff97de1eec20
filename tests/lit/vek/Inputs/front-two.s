	.text
	.globl _start
_start:
	nop
	nop
	nop
	nop
	.globl other
other:
	nop
	nop
	nop
	nop
	.data
	.word prov
	.word 7
