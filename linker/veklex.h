// The script scanner: nine modes over one stack of inputs (script files
// and strings). Hand-written; longest match, earlier rule on ties.
#pragma once

#include <cstdio>

enum lex_mode : int {
  lex_initial = 0,
  lex_script = 1,
  lex_expression = 2,
  lex_both = 3,
  lex_defsym = 4,
  lex_mri = 5,
  lex_version_start = 6,
  lex_version_script = 7,
  lex_version_node = 8,
};

inline constexpr int lex_state_stack_size = 20;
inline constexpr int lex_include_stack_size = 10;

int yylex();
int yywrap();

// Push an open script stream; the scanner reads it next. The scanner reads
// the stream to its end at once and closes it.
void lex_push_file(FILE *file, const char *name);
// Push a string input (a built-in script, a --defsym text).
void lex_redirect(const char *text);

void veklex_script();
void veklex_mri_script();
void veklex_version_script();
void veklex_version_file();
void veklex_defsym();
void veklex_expression();
void veklex_both();
void veklex_popstate();

// Current mode (for tests and the parser).
lex_mode veklex_mode();
// Drops every input and saved mode (a harness that catches the fatal exit).
void veklex_reset();
// Include depth (number of pushed inputs).
int veklex_depth();
// The current input is an MRI INCLUDE (the mode after its end stays mri).
void veklex_mark_mri_include();
