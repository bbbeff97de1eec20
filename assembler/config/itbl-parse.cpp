// Description-file grammar, by hand.  A line is
//   processor reg-kind NAME NUMBER newline
//   processor "insn" NAME NUMBER [range] [flags] { [','] field-kind [range] [flags] } newline
//   newline
// with range ':' NUMBER '-' NUMBER and flags '*' flag-expr, where flag-expr is NUMBER,
// NUMBER '|' flag-expr or '[' flag-expr ']'.  Actions happen as soon as their part is
// complete, so a line that goes wrong keeps what it added before the fault.  The line
// list is right-recursive: each line read stays one stack level until the end of the
// run, and a run that exhausts the stack ends and leaves the rest to the next run.
#include "assembler/config/itbl-parse.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "assembler/config/itbl-lex.h"
#include "assembler/config/itbl-ops.h"

namespace {

enum class line_end {
  done,      // the line and its newline were read
  failed,    // reported; tokens up to the newline are still to be skipped
  end_run,   // the run is over (end of text inside a bad line, or stack overflow)
};

struct parser {
  int token;  // lookahead, or -1 when none was read yet
  itbl_token_value value;
  int depth;  // stacked levels: one per finished line plus the current line's tokens
  std::string name;
};

void report(const char *text) { std::printf("line %d: %s\n", insntbl_line, text); }

int peek(parser &ps) {
  if (ps.token < 0) ps.token = itbl_lex(&ps.value);
  return ps.token;
}

// Takes the lookahead onto the stack; false when the stack is exhausted.
bool shift(parser &ps) {
  ps.token = -1;
  if (ps.depth >= itbl_parse_max_depth) {
    report("parser stack overflow");
    return false;
  }
  ++ps.depth;
  return true;
}

line_end syntax_error() {
  report("parse error");
  return line_end::failed;
}

// Takes the expected token; a syntax error on any other.
line_end expect(parser &ps, int token) {
  if (peek(ps) != token) return syntax_error();
  return shift(ps) ? line_end::done : line_end::end_run;
}

#define TRY(step)                                      \
  do {                                                 \
    line_end result_ = (step);                         \
    if (result_ != line_end::done) return result_;     \
  } while (0)

// A bit number that no 32-bit field has rejects the rest of the line.
line_end bit_number(parser &ps, uint32_t &bit) {
  TRY(expect(ps, itbl_tok_num));
  if (ps.value.num > 31) {
    std::printf("line %d: bit number %lu not in range 0..31\n", insntbl_line, ps.value.num);
    return line_end::failed;
  }
  bit = static_cast<uint32_t>(ps.value.num);
  return line_end::done;
}

line_end optional_range(parser &ps, uint32_t &sbit, uint32_t &ebit) {
  sbit = 31;
  ebit = 0;
  if (peek(ps) != ':') return line_end::done;
  TRY(expect(ps, ':'));
  TRY(bit_number(ps, sbit));
  TRY(expect(ps, '-'));
  return bit_number(ps, ebit);
}

// Items joined by '|', any of them bracketed; after a ']' only closing brackets follow.
line_end optional_flags(parser &ps, uint32_t &flags) {
  flags = 0;
  if (peek(ps) != '*') return line_end::done;
  TRY(expect(ps, '*'));
  long open = 0;
  for (;;) {
    int t = peek(ps);
    if (t == '[') {
      TRY(expect(ps, '['));
      ++open;
      continue;
    }
    TRY(expect(ps, itbl_tok_num));
    flags |= static_cast<uint32_t>(ps.value.num);
    if (peek(ps) == '|') {
      TRY(expect(ps, '|'));
      continue;
    }
    for (; open > 0; --open) TRY(expect(ps, ']'));
    return line_end::done;
  }
}

itbl_entry_type field_kind(int token) {
  switch (token) {
    case itbl_tok_dreg: return e_dreg;
    case itbl_tok_creg: return e_creg;
    case itbl_tok_greg: return e_greg;
    case itbl_tok_addr: return e_addr;
    case itbl_tok_immed: return e_immed;
    default: return e_invtype;
  }
}

line_end register_line(parser &ps, int processor, itbl_entry_type kind) {
  TRY(expect(ps, itbl_tok_id));
  ps.name.assign(ps.value.text, ps.value.len);
  TRY(expect(ps, itbl_tok_num));
  auto value = static_cast<uint32_t>(ps.value.num);
  TRY(expect(ps, itbl_tok_nl));
  itbl_add_reg(processor, kind, ps.name.c_str(), value);
  return line_end::done;
}

line_end insn_line(parser &ps, int processor) {
  TRY(expect(ps, itbl_tok_id));
  ps.name.assign(ps.value.text, ps.value.len);
  TRY(expect(ps, itbl_tok_num));
  auto value = static_cast<uint32_t>(ps.value.num);
  uint32_t sbit, ebit, flags;
  TRY(optional_range(ps, sbit, ebit));
  TRY(optional_flags(ps, flags));
  itbl_add_insn(processor, ps.name.c_str(), value, sbit, ebit, flags);
  for (;;) {
    int t = peek(ps);
    if (t == itbl_tok_nl) return expect(ps, itbl_tok_nl);
    if (t == ',') {
      TRY(expect(ps, ','));
      t = peek(ps);
    }
    itbl_entry_type kind = field_kind(t);
    if (kind == e_invtype) return syntax_error();
    TRY(expect(ps, t));
    TRY(optional_range(ps, sbit, ebit));
    TRY(optional_flags(ps, flags));
    itbl_add_operand(itbl_current_insn(), kind, sbit, ebit, flags);
  }
}

line_end line(parser &ps) {
  int t = peek(ps);
  if (t == itbl_tok_nl) return expect(ps, itbl_tok_nl);
  if (t != itbl_tok_pnum) return syntax_error();
  TRY(expect(ps, itbl_tok_pnum));
  auto processor = static_cast<int>(ps.value.num);
  if (processor >= itbl_num_processors) {
    std::printf("line %d: processor number %d not in range 0..%d\n", insntbl_line, processor,
                itbl_num_processors - 1);
    return line_end::failed;
  }
  t = peek(ps);
  if (t == itbl_tok_insn) {
    TRY(expect(ps, itbl_tok_insn));
    return insn_line(ps, processor);
  }
  itbl_entry_type kind = field_kind(t);
  if (kind != e_dreg && kind != e_creg && kind != e_greg) return syntax_error();
  TRY(expect(ps, t));
  return register_line(ps, processor, kind);
}

#undef TRY

}  // namespace

int itbl_parse_run() {
  parser ps{-1, {}, 1, {}};
  for (;;) {
    if (peek(ps) == 0) return 0;
    int line_base = ps.depth;
    switch (line(ps)) {
      case line_end::done:
        break;
      case line_end::failed:
        // Skip to the newline and take it; the end of the text here ends the run.
        while (peek(ps) != itbl_tok_nl) {
          if (ps.token == 0) return 1;
          ps.token = -1;
        }
        ps.token = -1;
        break;
      case line_end::end_run:
        return 1;
    }
    // The finished line stays as one level.
    ps.depth = line_base + 1;
    if (ps.depth > itbl_parse_max_depth) {
      report("parser stack overflow");
      return 1;
    }
  }
}
