# _start calls bar from an archive and keeps its own address in .data.
	.text
	.globl	_start
	.ent	_start
_start:
	jal	bar
	nop
1:	b	1b
	nop
	.end	_start
	.data
	.word	_start
