# a_sym, which nothing needs.
	.text
	.globl	a_sym
	.ent	a_sym
a_sym:	j	$31
	.end	a_sym
