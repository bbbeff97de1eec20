// Conditional assembly: .if and its comparison forms, .ifdef, .ifc, .ifeqs, .else, .endif.
//
// A stack of frames, one per open conditional; the innermost one says whether input is
// being skipped. Frames remember where they were opened, so that a conditional left open
// at the end of a file or of a macro expansion is reported there.
#pragma once

struct cframe {
  const char *if_file;
  unsigned if_line;
  const char *else_file;
  unsigned else_line;
  cframe *previous;
  int else_seen;
  int ignoring;       // the current branch is skipped
  int dead_tree;      // opened inside a skipped branch: no branch is assembled
  int macro_nest;     // expansion depth when it was opened
};

// The innermost open conditional, or null.
extern cframe *current_cframe;

// Argument: the comparison (expr_op O_ne, O_eq, O_lt, O_le, O_ge, O_gt) against zero.
void s_if(int arg);
void s_ifdef(int negate);
void s_ifc(int negate);
void s_ifeqs(int negate);
void s_else(int arg);
void s_endif(int arg);

// Whether the statement whose first character is at input_line_pointer - 1 is skipped;
// conditional directives themselves never are.
int ignore_input();
void initialize_cframe(cframe *frame);
// Reports the innermost frame when it was opened at expansion depth >= level (-1: the
// end of input).
void cond_finish_check(int level);
// Pops the frames opened at expansion depth >= level (.mexit).
void cond_exit_macro(int level);
// An operand of .ifc: 'quoted' (two apostrophes for one) or up to the terminator.
char *get_mri_string(int terminator, int *len);
