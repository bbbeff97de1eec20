# main loads the address of foo four times: eight relocations against it.
	.text
	.globl	main
	.ent	main
main:
	la	$4, foo
	la	$4, foo
	la	$4, foo
	la	$4, foo
	j	$31
	.end	main
