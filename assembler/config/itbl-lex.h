// The scanner of instruction-table description files: keywords, numbers, identifiers,
// processor numbers, newlines and single-character tokens over a text held in memory.
// It counts the lines it passes in insntbl_line; the grammar is in itbl-parse.
#pragma once

#include <cstddef>

// Token codes; any other character is returned as its own code, 0 is the end of the text.
enum itbl_token : int {
  itbl_tok_bad = 256,  // a NUL byte, which no rule takes
  itbl_tok_dreg = 258,
  itbl_tok_creg = 259,
  itbl_tok_greg = 260,
  itbl_tok_immed = 261,
  itbl_tok_addr = 262,
  itbl_tok_insn = 263,
  itbl_tok_num = 264,
  itbl_tok_id = 265,
  itbl_tok_nl = 266,
  itbl_tok_pnum = 267,
};

// What a token carries: the number's value (processor digit for itbl_tok_pnum), or the
// identifier's text, valid until the next token is read.
struct itbl_token_value {
  unsigned long num;
  const char *text;
  std::size_t len;
};

// Line number for messages: starts at 1 and counts every newline of every file read.
extern int insntbl_line;

// Scans `size` bytes at `data`; the bytes must stay until the end is reached.
void itbl_lex_begin(const char *data, std::size_t size);
// The next token; 0 at the end, and again on every later call.
int itbl_lex(itbl_token_value *value);
