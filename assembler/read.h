// The statement loop and the directive tables, and the operand helpers every directive uses.
//
// read_a_source_file reads one source file statement by statement: labels, assignments,
// local labels, directives (one hash probe in po_hash), macro calls and instructions for
// the back end. The machine-independent directive handlers themselves live in
// read-directives.cpp and are declared here so that the standard table can name them.
#pragma once

#include <cstddef>

#include "assembler/as.h"
#include "utility/obstack.h"

// One row of a directive table: the name without its period, the handler, its argument.
struct pseudo_op_entry {
  const char *poc_name;
  void (*poc_handler)(int);
  int poc_val;
};

// Strings and names that live until exit; conditional frames.
extern util::obstack notes;
extern util::obstack cond_obstack;

// The symbol a label defined on the current line, or null.
extern symbol_entry *line_label;
// Set by MRI-mode alignment handling: the next statement aligns to 2 bytes first.
extern int mri_pending_align;

// Builds the directive table, creates the obstacks and the character tables.
void read_begin();
// Enters a table (ended by a row with a null name) into the directive hash.
void pop_insert(const pseudo_op_entry *table);
// The row of a directive name (without its period), or null.
const pseudo_op_entry *po_entry_find(const char *name);
void read_a_source_file(const char *name);
void read_print_statistics(FILE *stream);

// ---------------------------------------------------------------------------------------
// Operand helpers

void demand_empty_rest_of_line();
void ignore_rest_of_line();
// Skips one blank; whether the next character ends the statement.
int is_it_end_of_statement();
// Skips one blank or tab at the input pointer.
inline void SKIP_WHITESPACE() {
  if (*input_line_pointer == ' ' || *input_line_pointer == '\t') ++input_line_pointer;
}
offsetT get_absolute_expression();
char get_absolute_expression_and_terminator(offsetT *value);
segT get_segmented_expression(expression *e);
segT get_known_segmented_expression(expression *e);
// In MRI mode: cuts the statement's text at its end (returns the stop, *c the cut char).
char *mri_comment_field(char *c);
void mri_comment_end(char *stop, int c);

// ---------------------------------------------------------------------------------------
// Directive handlers defined in read.cpp

// Skips the rest of the statement silently.
void s_ignore(int arg);
// .include "file": the file is searched along the include list (input-scrub).
void s_include(int arg);
// .end of the standard table; the object format's .end always shadows it.
void s_end(int arg);

// ---------------------------------------------------------------------------------------
// Directive handlers of the standard table (read-directives.cpp)

void s_abort(int arg);
void s_align_bytes(int arg);
void s_align_ptwo(int arg);
void s_comm(int arg);
void s_mri_common(int small);
void s_data(int arg);
void s_text(int arg);
void s_app_file(int appfile);
void s_app_line(int arg);
void s_err(int arg);
void s_fail(int arg);
void s_fill(int arg);
void s_globl(int arg);
void s_linkonce(int arg);
void s_lcomm(int arg);
void s_lsym(int arg);
void s_mri(int arg);
void s_org(int arg);
void s_print(int arg);
void s_set(int equiv);
void s_space(int mult);
void s_struct(int arg);
void do_align(int n, char *fill, int len, int max);
void do_org(segT segment, expression *exp, int fill);
void equals(char *sym_name, int reassign);
void pseudo_set(symbol_entry *sym);

// Data emission.
void cons(int size);
void s_rva(int size);
void emit_expr(expression *exp, unsigned int nbytes);
void float_cons(int float_type);
void s_float_space(int float_type);
void s_leb128(int sign);
// LEB128 of a 32-bit value: its length, and its bytes stored at p (returns the length).
int sizeof_leb128(valueT value, int sign);
int output_leb128(char *p, valueT value, int sign);
void stringer(int append_zero);
// The next character of a quoted string, or 256 at its closing quote.
unsigned int next_char_of_string();
// A quoted-string operand copied into `notes`; null when there is none.
char *demand_copy_string(int *lenP);
char *demand_copy_C_string(int *len_pointer);
