# baz, a word of data.
	.data
	.globl	baz
baz:	.word	42
