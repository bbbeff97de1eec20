// The conditional-assembly stack and its directives.
//
// Frames live on cond_obstack; closing the innermost one frees it and nothing else is
// above it. With listing of false conditionals turned off, the listing is stopped at the
// first skipped branch and resumed where skipping ends.
#include "assembler/cond.h"

#include <cstring>
#include <strings.h>

#include "assembler/as.h"
#include "assembler/expr.h"
#include "assembler/input-scrub.h"
#include "assembler/listing.h"
#include "assembler/messages.h"
#include "assembler/read.h"
#include "assembler/symbols.h"
#include "utility/obstack.h"

// Decides which statements are assembled by keeping open conditionals in a list linked through
// `previous`, with this pointer at its head. The opening directives work out a truth value and
// hand it to open_conditional, which pushes a frame; s_else flips that frame's state and s_endif
// removes it. ignore_input looks at the head alone, which is enough because a frame opened in a
// skipped branch is skipped as well. cond_finish_check and cond_exit_macro use the expansion depth
// stored in each frame to pick out those belonging to a macro.
cframe *current_cframe;

namespace {

bool listing_skips_false_conditionals() { return (listing & LISTING_NOCOND) != 0; }

bool at_end_of_statement() {
  return is_end_of_line[static_cast<unsigned char>(*input_line_pointer)] != 0;
}

// Skips the statement and its end character without a message.
void skip_statement_quietly() {
  while (!at_end_of_statement()) ++input_line_pointer;
  // Steps over the end character too, so callers return at once and make no end-of-statement check
  // of their own.
  ++input_line_pointer;
}

void push_frame(const cframe &frame) {
  // If an enclosing level is already skipping, the listing is stopped already and must not be
  // stopped again here.
  bool enclosing_ignoring = frame.previous != nullptr && frame.previous->ignoring;
  current_cframe = static_cast<cframe *>(util::obstack_copy(&cond_obstack, &frame, sizeof frame));
  if (listing_skips_false_conditionals() && current_cframe->ignoring && !enclosing_ignoring)
    listing_list(2);
}

void pop_frame() {
  cframe *hold = current_cframe;
  // The link has to be read before the frame's memory is released.
  current_cframe = hold->previous;
  util::obstack_free(&cond_obstack, hold);
}

// The statement's end: in MRI mode whatever is left goes silently.
void end_statement(char *stop, char stopc) {
  if (flag_mri)
    mri_comment_end(stop, stopc);
  else
    demand_empty_rest_of_line();
}

// A new conditional level, whose text is assembled when holds (and every enclosing level is).
void open_conditional(bool holds) {
  cframe frame;
  initialize_cframe(&frame);
  // Inside a skipped branch the condition has no say: in `.if 0` a nested `.if 1` gets dead_tree 1
  // and so ignoring 1.
  frame.ignoring = frame.dead_tree || !holds;
  push_frame(frame);
}

bool condition_holds(expr_op kind, offsetT value) {
  if (kind == O_eq) return value == 0;
  if (kind == O_lt) return value < 0;
  if (kind == O_le) return value <= 0;
  if (kind == O_ge) return value >= 0;
  if (kind == O_gt) return value > 0;
  return value != 0;  // .if, .ifne
}

}  // namespace

// Must run before the frame is pushed, since the current head becomes its `previous` and supplies
// dead_tree.
void initialize_cframe(cframe *frame) {
  std::memset(frame, 0, sizeof *frame);
  yomp_where(&frame->if_file, &frame->if_line);
  frame->previous = current_cframe;
  frame->dead_tree = current_cframe != nullptr && current_cframe->ignoring;
  frame->macro_nest = macro_nest;
}

int ignore_input() {
  const char *s = input_line_pointer;
  // These are prefix matches, so "if" also lets .ifdef, .ifc and .ifeqs through. They have to run
  // even in skipped text: otherwise a nested .endif would close the outer conditional.
  if (s[-1] == '.' &&
      (strncasecmp(s, "if", 2) == 0 || strncasecmp(s, "else", 4) == 0 ||
       strncasecmp(s, "endif", 5) == 0 || strncasecmp(s, "endc", 4) == 0))
    return 0;
  return current_cframe != nullptr && current_cframe->ignoring;
}

void s_if(int arg) {
  char *stop = nullptr;
  char stopc = 0;
  if (flag_mri) stop = mri_comment_field(&stopc);
  SKIP_WHITESPACE();

  offsetT value = 0;
  if (current_cframe != nullptr && current_cframe->ignoring) {
    // Inside a skipped branch the operand may be anything: it is not read.
    while (!at_end_of_statement()) ++input_line_pointer;
  } else {
    expression e;
    expr(0, &e);
    // After the message a frame is still opened, so the matching .endif finds its partner.
    if (e.X_op != O_constant) yomp_bad("non-constant expression in \".if\" statement");
    value = e.X_add_number;
  }

  open_conditional(condition_holds(static_cast<expr_op>(arg), value));
  end_statement(stop, stopc);
}

void s_ifdef(int negate) {
  SKIP_WHITESPACE();
  if (!is_name_beginner(*input_line_pointer)) {
    yomp_bad("invalid identifier for \".ifdef\"");
    skip_statement_quietly();
    return;
  }
  char *name = input_line_pointer;
  // The name is cut off in place for the lookup; the character returned must be put back before
  // the rest of the line is checked.
  char c = get_symbol_end();
  bool known = symbol_find(name) != nullptr;
  *input_line_pointer = c;

  open_conditional(negate ? !known : known);
  demand_empty_rest_of_line();
}

// The result points into the input line and has no terminating NUL, so only *len bounds it. An
// unquoted operand loses its trailing blanks, and the input pointer is left on the terminator or
// the statement's end.
char *get_mri_string(int terminator, int *len) {
  SKIP_WHITESPACE();
  char *ret = input_line_pointer;
  char *s;
  if (*input_line_pointer == '\'') {
    // Compacted in place: two apostrophes stand for one.
    ++input_line_pointer;
    ret = s = input_line_pointer;
    while (!at_end_of_statement()) {
      if (*input_line_pointer == '\'') {
        // For 'it''s' the first inner apostrophe is followed by another, so one is dropped and the
        // other copied; the last one stands alone and ends the string, giving it's with length 4.
        if (input_line_pointer[1] != '\'') {
          ++input_line_pointer;
          break;
        }
        ++input_line_pointer;
      }
      *s++ = *input_line_pointer++;
    }
    char *end = s;
    SKIP_WHITESPACE();
    *len = static_cast<int>(end - ret);
    return ret;
  }
  while (*input_line_pointer != terminator && !at_end_of_statement()) ++input_line_pointer;
  s = input_line_pointer;
  while (s > ret && (s[-1] == ' ' || s[-1] == '\t')) --s;
  *len = static_cast<int>(s - ret);
  return ret;
}

void s_ifc(int negate) {
  char *stop = nullptr;
  char stopc = 0;
  if (flag_mri) stop = mri_comment_field(&stopc);

  int len1;
  char *s1 = get_mri_string(',', &len1);
  if (*input_line_pointer != ',')
    yomp_bad("bad format for ifc or ifnc");
  else
    ++input_line_pointer;
  int len2;
  // Compacting the second operand writes only within its own text, further along the line, so s1
  // stays intact.
  char *s2 = get_mri_string(';', &len2);
  bool same = len1 == len2 && std::memcmp(s1, s2, static_cast<size_t>(len1)) == 0;

  // With negate 0 this holds when the strings match, otherwise when they differ.
  open_conditional(same != (negate != 0));
  end_statement(stop, stopc);
}

void s_ifeqs(int negate) {
  int len1;
  char *s1 = demand_copy_C_string(&len1);
  if (s1 == nullptr) {
    // A missing string has been reported and its statement skipped already.
    if (!is_end_of_line[static_cast<unsigned char>(input_line_pointer[-1])]) skip_statement_quietly();
    return;
  }
  SKIP_WHITESPACE();
  if (*input_line_pointer != ',') {
    yomp_bad(".ifeqs syntax error");
    skip_statement_quietly();
    return;
  }
  ++input_line_pointer;
  int len2;
  char *s2 = demand_copy_C_string(&len2);
  if (s2 == nullptr) {
    // An end character just behind the pointer means the statement is already consumed; skipping
    // again would swallow the next one.
    if (!is_end_of_line[static_cast<unsigned char>(input_line_pointer[-1])]) skip_statement_quietly();
    return;
  }
  bool same = len1 == len2 && std::memcmp(s1, s2, static_cast<size_t>(len1)) == 0;

  open_conditional(same != (negate != 0));
  demand_empty_rest_of_line();
}

void s_else(int) {
  if (current_cframe == nullptr) {
    yomp_bad(".else without matching .if - ignored");
  } else if (current_cframe->else_seen) {
    yomp_bad("duplicate \"else\" - ignored");
    yomp_bad_where(current_cframe->else_file, current_cframe->else_line,
                   "here is the previous \"else\"");
    yomp_bad_where(current_cframe->if_file, current_cframe->if_line, "here is the previous \"if\"");
  } else {
    yomp_where(&current_cframe->else_file, &current_cframe->else_line);
    // A conditional opened in skipped text stays skipped in both branches, but its .else is still
    // recorded so that a second one is reported.
    if (!current_cframe->dead_tree) {
      current_cframe->ignoring = !current_cframe->ignoring;
      if (listing_skips_false_conditionals()) listing_list(current_cframe->ignoring ? 2 : 1);
    }
    current_cframe->else_seen = 1;
  }
  if (flag_mri)
    while (!at_end_of_statement()) ++input_line_pointer;
  demand_empty_rest_of_line();
}

void s_endif(int) {
  if (current_cframe == nullptr) {
    yomp_bad("\".endif\" without \".if\"");
  } else {
    // Needs the frame, so it comes before the pop. The listing resumes only if the enclosing level
    // is not skipping too.
    if (listing_skips_false_conditionals() && current_cframe->ignoring &&
        (current_cframe->previous == nullptr || !current_cframe->previous->ignoring))
      listing_list(1);
    pop_frame();
  }
  if (flag_mri)
    while (!at_end_of_statement()) ++input_line_pointer;
  demand_empty_rest_of_line();
}

void cond_finish_check(int level) {
  // A frame opened at depth 1 passes silently when level is 2, as it surrounds the expansion that
  // is ending.
  if (current_cframe == nullptr || current_cframe->macro_nest < level) return;
  yomp_bad("end of %s inside conditional", level >= 0 ? "macro" : "file");
  yomp_bad_where(current_cframe->if_file, current_cframe->if_line,
                 "here is the start of the unterminated conditional");
  if (current_cframe->else_seen)
    yomp_bad_where(current_cframe->else_file, current_cframe->else_line,
                   "here is the \"else\" of the unterminated conditional");
}

void cond_exit_macro(int level) {
  while (current_cframe != nullptr && current_cframe->macro_nest >= level) pop_frame();
}
