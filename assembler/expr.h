// Expressions: the operand and operator parser that every directive and the back end use.
//
// expr() reads text at input_line_pointer into an `expression`, folds what can be folded at
// once (constants, differences of symbols in one frag) and leaves the rest as a small tree
// whose inner nodes are expression symbols (make_expr_symbol), resolved at the end by
// resolve_symbol_value or turned into fix-ups. Arithmetic is 32-bit and wraps.
#pragma once

#include "assembler/as.h"

struct symbol_entry;

// The kinds of an expression, in this order from 0. One byte: every symbol holds an
// expression.
enum expr_op : unsigned char {
  O_illegal = 0,      // unusable
  O_absent,           // nothing there
  O_constant,         // X_add_number
  O_symbol,           // X_add_symbol + X_add_number
  O_symbol_rva,       // the same, stored as a relative address
  O_register,         // register number in X_add_number
  O_big,              // generic_bignum (X_add_number > 0 littlenums) or
                      // generic_floating_point_number (X_add_number <= 0: minus the letter)
  O_uminus,           // unary kinds apply to X_add_symbol
  O_bit_not,
  O_logical_not,
  O_multiply,         // binary kinds: X_add_symbol op X_op_symbol
  O_divide,
  O_modulus,
  O_left_shift,
  O_right_shift,
  O_bit_inclusive_or,
  O_bit_or_not,
  O_bit_exclusive_or,
  O_bit_and,
  O_add,
  O_subtract,
  O_eq,
  O_ne,
  O_lt,
  O_le,
  O_ge,
  O_gt,
  O_logical_and,
  O_logical_or,
  O_max               // count of kinds, not a kind
};
static_assert(O_max == 29, "expression kinds");

struct expression {
  symbol_entry *X_add_symbol;   // the symbol added, or null
  symbol_entry *X_op_symbol;    // second operand of a binary kind, or null
  offsetT X_add_number;         // the number added (big: littlenum count or -letter)
  expr_op X_op;
  unsigned char X_unsigned;     // known not to be negative
};
static_assert(sizeof(expression) == 24, "expression layout");

// Parses operators of precedence above `rank` (callers pass 0); returns the result's
// section: absolute for a constant, the register section for a register, else the
// section of the add symbol or of the combination.
segT expr(int rank, expression *e);
// A whole expression: expr(0, e).
inline segT parse_expression(expression *e) { return expr(0, e); }
// One operand with its unary operators.
segT operand(expression *e);

// Scans a name at input_line_pointer, writes a NUL after it and returns the character
// that ended it (the caller restores it: *input_line_pointer = c).
char get_symbol_end();
// One operand's number (constant 0 when it is not a constant).
offsetT get_single_number();

// The add symbol itself for a plain symbol with number 0, else a new expression symbol
// ("L0\001") whose value is *e.
symbol_entry *make_expr_symbol(const expression *e);
// Where an expression symbol was made; false when it is not one.
bool expr_symbol_where(symbol_entry *sym, const char **file, unsigned *line);
// Remembers the current position for a symbol set to an expression, so that problems
// found when it is resolved are reported at the assignment.
void expr_symbol_remember(symbol_entry *sym);
symbol_entry *expr_build_uconstant(offsetT value);
symbol_entry *expr_build_unary(expr_op op, symbol_entry *s);
symbol_entry *expr_build_binary(expr_op op, symbol_entry *s1, symbol_entry *s2);

void expr_begin();

// Folding helpers shared with symbol resolution: 32-bit wrap-around, no traps.
// right_shift_arith selects the arithmetic right shift of late resolution.
offsetT expr_fold_binary(expr_op op, offsetT left, offsetT right, bool right_shift_arith);
