// Macros, .irp, .irpc and .rept: definitions kept as text, expansions built by
// substituting arguments into that text and fed back as input.
//
// Expansion is one pass over the body that copies plain runs in bulk; a formal name is
// one hash probe. Besides the nesting limit of the input stack, the text of all
// expansions in progress is bounded, so a macro that keeps doubling itself ends in an
// error instead of exhausting memory.
#pragma once

#include <cstddef>

#include "assembler/sb.h"

struct hash_table;

struct macro_formal {
  macro_formal *next;
  sb name;
  sb def;             // default value
  sb actual;          // value of the current call
  int index;          // 0, 1, ... in order; the negative ones below
  int extra;          // added for one call only (MRI)
};

enum : int {
  MACRO_QUAL_INDEX = -1,   // MRI size qualifier
  MACRO_NARG_INDEX = -2,   // MRI NARG
  MACRO_LOCAL_INDEX = -3,  // a LOCAL name
};

struct macro_definition {
  sb sub;                  // the body
  int formal_count;
  macro_formal *formals;   // in definition order
  hash_table *formal_hash; // name to formal
  char *name;              // the folded name, the key in macro_hash
};

// Reads one line of input into *line; 0 at the end of input.
using macro_get_line = int (*)(sb *line);
// Expression callback: parses one expression of text from idx into *value; returns
// the characters consumed.
using macro_expr_fn = int (*)(const char *message, int idx, sb *text, int *value);

extern int macro_defined;   // any macro was ever defined
extern int macro_number;    // completed expansions: the value of \@

// Upper bound on the text of all expansions in progress at once.
inline constexpr size_t max_macro_expansion_size = size_t{64} << 20;

void macro_init(int alternate, int mri, int strip_at, macro_expr_fn expression_callback);
// Reads a definition whose heading is text from idx (label: a .macro line's label, or
// empty); null, or an error text. *name gets the macro's name.
const char *define_macro(size_t idx, sb *text, sb *label, macro_get_line get_line,
                         const char **name);
// 1 and the expansion (or an error text in *error) when the line's first word names a
// macro; the expansion buffer is built here and the caller kills it.
int check_macro(const char *line, sb *expansion, int comment_char, const char **error);
void delete_macro(const char *name);
const char *expand_irp(int irpc, size_t idx, sb *text, sb *out, macro_get_line get_line,
                       int comment_char);
// Collects lines up to the matching end word into *text; 0 at the end of input.
int buffer_and_nest(const char *from, const char *to, sb *text, macro_get_line get_line);
int get_line_sb(sb *line);
// Whether an expansion of `length` bytes may start now.
bool macro_expansion_fits(size_t length);
// The text of an expansion goes onto the input stack (the buffer is not killed).
void macro_push_expansion(const sb *text);

void s_macro(int arg);
void s_mexit(int arg);
void s_purgem(int arg);
void s_rept(int arg);
void s_irp(int irpc);
