# twice: returns its argument doubled.
	.text
	.globl	twice
	.ent	twice
twice:
	addu	$2, $4, $4
	j	$31
	.end	twice
