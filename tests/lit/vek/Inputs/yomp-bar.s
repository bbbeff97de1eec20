# bar needs baz; a global constructor beside it.
	.text
	.globl	bar
	.ent	bar
bar:	la	$2, baz
	j	$31
	.end	bar
	.globl	_GLOBAL_$I$bar
	.ent	_GLOBAL_$I$bar
_GLOBAL_$I$bar:
	j	$31
	.end	_GLOBAL_$I$bar
