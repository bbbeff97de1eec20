# add_to: adds its argument to the running sum in $17.
	.text
	.globl	add_to
	.ent	add_to
add_to:
	addu	$17, $17, $4
	j	$31
	.end	add_to
