// The machine-independent directive handlers and data emission of the standard directive
// table: alignment, commons, sections, .fill/.space/.org, assignments, messages, integer,
// floating-point, LEB128 and string data, and the quoted-string parser.
//
// Repeated constant data (.space with a wide fill, `value:count` repeats, .dcb) is stored
// once and repeated by a fill frag, so a large count from the source never allocates its
// size. Conditionals, macros, listings and stabs have handlers of their own elsewhere.
#include <cstring>
#include <strings.h>

#include "assembler/as.h"
#include "assembler/atof-ieee.h"
#include "assembler/depend.h"
#include "assembler/ehopt.h"
#include "assembler/expr.h"
#include "assembler/flonum.h"
#include "assembler/frags.h"
#include "assembler/input-scrub.h"
#include "assembler/listing.h"
#include "assembler/messages.h"
#include "assembler/obj.h"
#include "assembler/read.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "assembler/write.h"

// A failed check stops the run through yomp_assert with the line and function of the place of use,
// since both are expanded there. It is an expression of type void, so its result cannot be used by
// mistake.
#define yomp_check(p) ((p) ? (void)0 : yomp_assert("read-directives.cpp", __LINE__, __func__))

namespace {

// Size of the buffers that float_operand fills. hex_float stores at most 12 bytes; md_atof is not
// told the size, so a format it converts must not be longer than this.
constexpr int max_float_bytes = 16;
// Copies of a value that carries a fix-up are made one by one; beyond this many the
// count is refused instead of exhausting memory.
constexpr long max_fixup_copies = 1L << 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The result for a character that is no hex digit is -1, not 0, so callers can use ">= 0" as their
// loop test.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An operand separator: a comma, optionally preceded and followed by one blank.
bool skip_separator() {
  // Works on a copy of the input pointer and stores it back once the comma is found. A failed call
  // therefore leaves the input untouched, which lets handlers probe for optional operands.
  char *p = input_line_pointer;
  if (*p == ' ' && p[1] == ',') ++p;
  if (*p != ',') return false;
  ++p;
  if (*p == ' ') ++p;
  input_line_pointer = p;
  return true;
}

// A statement cut short in MRI mode: where its text was cut and the character to put back there. A
// null stop means no cut was made, and finish_statement and abandon_statement choose their path by
// it rather than by flag_mri.
struct mri_cut {
  char *stop = nullptr;
  char c = 0;
};

// Call this before reading the operands. Each way out of the handler must then pass the result to
// finish_statement or abandon_statement, or the cut character is not put back.
mri_cut mri_begin() {
  mri_cut cut;
  if (flag_mri) cut.stop = mri_comment_field(&cut.c);
  return cut;
}

// Ends a statement: normally the rest must be empty; in MRI mode what is left of the cut
// statement is skipped without complaint.
void finish_statement(const mri_cut &cut) {
  if (cut.stop) {
    input_line_pointer = cut.stop;
    mri_comment_end(cut.stop, cut.c);
  } else {
    demand_empty_rest_of_line();
  }
}

// For the paths on which a diagnostic has already been given: outside MRI mode the rest of the
// line is skipped, not checked, so one mistake does not bring a second complaint.
void abandon_statement(const mri_cut &cut) {
  if (cut.stop) {
    input_line_pointer = cut.stop;
    mri_comment_end(cut.stop, cut.c);
  } else {
    ignore_rest_of_line();
  }
}

// Repeats the `length` bytes just stored at the end of frag_now `count` times in all, by
// making them the pattern of a fill frag.
void repeat_last_bytes(int length, long count) {
  // With a count of 1 the bytes already stored are the whole result, and the absolute section
  // holds no bytes to repeat. Otherwise a statement such as ".byte 7:1000" keeps a single byte and
  // a count of 1000. Nothing may be stored between those bytes and this call.
  if (count <= 1 || now_seg == absolute_section) return;
  frag_variant(rs_fill, length, length, 0, nullptr, static_cast<offsetT>(count), nullptr);
}

// With bytes set, the operand is a byte count; otherwise it is already a power of two. A negative
// arg means that a fill pattern of -arg bytes is expected, and arg is then not used as the default
// alignment.
void s_align(int arg, bool bytes) {
  mri_cut cut = mri_begin();
  unsigned align;
  if (is_end_of_statement_char(*input_line_pointer)) {
    align = arg < 0 ? 0 : static_cast<unsigned>(arg);
  } else {
    align = static_cast<unsigned>(get_absolute_expression());
    SKIP_WHITESPACE();
  }
  // Turns a byte count into its exponent: 8 is halved three times down to 1 and gives 3. A count
  // such as 12 stops at 3, is reported, and goes on with exponent 2. Zero is left out because the
  // loop would not end on it.
  if (bytes && align != 0) {
    unsigned i = 0;
    for (; (align & 1) == 0; align >>= 1) ++i;
    if (align != 1) yomp_bad("Alignment not a power of 2");
    align = i;
  }
  if (align > 15) {
    align = 15;
    yomp_bad("Alignment too large: %u assumed", align);
  }

  bool fill_p = false;
  offsetT fill = 0, max = 0;
  if (skip_separator()) {
    // The fill operand may be left empty: in ".align 4,,10" fill_p stays false, so the default
    // fill is used, and max is still read as 10.
    if (*input_line_pointer != ',' && !(*input_line_pointer == ' ' && input_line_pointer[1] == ',')) {
      fill = get_absolute_expression();
      SKIP_WHITESPACE();
      fill_p = true;
    }
    if (skip_separator()) max = get_absolute_expression();
  }

  if (!fill_p) {
    if (arg < 0) yomp_warn("expected fill pattern missing");
    do_align(static_cast<int>(align), nullptr, 0, max);
  } else {
    // An arg of -2 or -4 gives a pattern of 2 or 4 bytes in target byte order. The buffer limits
    // the width to 8.
    int fill_len = arg >= 0 ? 1 : -arg;
    char pattern[8];
    if (fill_len <= 1)
      pattern[0] = static_cast<char>(fill);
    else
      md_number_to_chars(pattern, static_cast<valueT>(fill), fill_len);
    do_align(static_cast<int>(align), pattern, fill_len, max);
  }
  finish_statement(cut);
}

void set_mri_line_label(symbol_entry *common) {
  if (line_label) symbol_set_to_common(line_label, common);
}

// A stored constant is taken straight from the symbol; any other kind of value goes through
// S_GET_VALUE.
valueT raw_value(symbol_entry *s) {
  return s->sy_value.X_op == O_constant ? static_cast<valueT>(s->sy_value.X_add_number) : S_GET_VALUE(s);
}

// The symbol named at the input pointer; *end and *c let the caller restore the text.
char *read_name(char **end, char *c) {
  // get_symbol_end leaves a NUL where the name ends, so name is a C string just until the caller
  // writes *c back at *end. Lookups and messages have to happen while the NUL is in place.
  char *name = input_line_pointer;
  *c = get_symbol_end();
  *end = input_line_pointer;
  return name;
}

// A name and the comma after it, as read_name; without the comma, says so, skips the line
// and gives null.
char *read_name_and_comma(char **end, char *c) {
  char *name = read_name(end, c);
  **end = *c;
  // The terminator has been put back by now; the NUL would otherwise hide the blank or comma that
  // is looked for here.
  SKIP_WHITESPACE();
  // On success the text is already restored, so name runs on into the operands. A caller has to
  // write a NUL at *end again before looking the name up.
  if (skip_separator()) return name;
  **end = 0;
  yomp_bad("Expected comma after name \"%s\"", name);
  **end = *c;
  ignore_rest_of_line();
  return nullptr;
}

// Null until s_lcomm meets its first small symbol and creates the section.
segT sbss_section;

int hex_float(int float_type, char *bytes) {
  int length;
  switch (float_type) {
    case 'f': case 'F': case 's': case 'S':
      length = 4;
      break;
    case 'd': case 'D': case 'r': case 'R':
      length = 8;
      break;
    case 'x': case 'X': case 'p': case 'P':
      length = 12;
      break;
    default:
      yomp_bad("Unknown floating type type '%c'", float_type);
      return -1;
  }
  int i = 0;
  // Two digits make one byte, the most significant byte first, and underscores are ignored. With
  // type 'f', ":3f80" gives 3f 80 00 00 on a big-endian target and 00 00 80 3f on a little-endian
  // one, which is filled from the end.
  while (hex_digit(*input_line_pointer) >= 0 || *input_line_pointer == '_') {
    if (*input_line_pointer == '_') {
      ++input_line_pointer;
      continue;
    }
    if (i >= length) {
      yomp_warn("Floating point constant too large");
      return -1;
    }
    int d = hex_digit(*input_line_pointer++) << 4;
    while (*input_line_pointer == '_') ++input_line_pointer;
    // A last digit without a partner is the high half of its byte: "3f8" is read as 3f 80.
    if (hex_digit(*input_line_pointer) >= 0) d += hex_digit(*input_line_pointer++);
    if (target_big_endian)
      bytes[i] = static_cast<char>(d);
    else
      bytes[length - i - 1] = static_cast<char>(d);
    ++i;
  }
  // Digits left out at the end count as zeros, so the unfilled low-order bytes are cleared: at the
  // end for big-endian, at the start for little-endian.
  if (i < length) {
    if (target_big_endian)
      std::memset(bytes + i, 0, static_cast<size_t>(length - i));
    else
      std::memset(bytes, 0, static_cast<size_t>(length - i));
  }
  return length;
}

// One floating-point operand at the input pointer: "0" + letter skipped, ":" hex bytes or
// the back end's conversion. Returns the byte count, or -1 after an error.
int float_operand(int float_type, char *bytes) {
  // In "0f1.5" the first two characters are a prefix, and the conversion starts at "1.5". The
  // directive has already fixed the type, so the letter is not compared with it.
  if (input_line_pointer[0] == '0' && is_alpha(input_line_pointer[1])) input_line_pointer += 2;
  if (input_line_pointer[0] == ':') {
    ++input_line_pointer;
    return hex_float(float_type, bytes);
  }
  int length = 0;
  const char *err = md_atof(float_type, bytes, &length);
  if (err) {
    yomp_bad("Bad floating literal: %s", err);
    return -1;
  }
  return length;
}

// Bit i of a two's complement littlenum number of `n` littlenums, sign-extended.
unsigned big_bit(const LITTLENUM_TYPE *num, int n, long i, unsigned sign) {
  // Past the top littlenum the number goes on with copies of its sign bit, so callers may ask for
  // bits beyond its end.
  if (i >= 16L * n) return sign;
  return (num[i / 16] >> (i % 16)) & 1u;
}

// With a null p nothing is stored and just the length is returned, so a caller can measure first
// and then write. The number is taken as negative when sign is set and the top bit of its last
// littlenum is 1.
int output_big_leb128(char *p, const LITTLENUM_TYPE *num, int n, int sign) {
  unsigned s = sign && n > 0 ? (num[n - 1] >> 15) & 1u : 0;
  long highest = -1;  // highest bit that differs from the sign
  for (long i = 16L * n - 1; i >= 0; --i) {
    if (big_bit(num, n, i, s) != s) {
      highest = i;
      break;
    }
  }
  int count = 0;
  // Takes seven bits at a time from the low end and stops once the bits above are copies of the
  // sign. Unsigned 0x0080 has its highest bit at 7 and gives 80 01. In the signed form bit 6 of
  // the last byte must equal the sign too: 0xFFC0, which is -64, gives the single byte 40.
  for (long k = 0;; ++k) {
    unsigned byte = 0;
    for (int b = 0; b < 7; ++b) byte |= big_bit(num, n, 7 * k + b, s) << b;
    bool rest_is_sign = 7 * k + 7 > highest;
    bool done = sign ? rest_is_sign && ((byte >> 6) & 1u) == s : rest_is_sign;
    if (!done) byte |= 0x80;
    if (p) *p++ = static_cast<char>(byte);
    ++count;
    if (done) return count;
  }
}

// A missing, floating or register value is stored as a constant, with its diagnostic; the
// operator to store by.
expr_op constant_in_place_of(expression *exp, expr_op op) {
  // For O_big a positive X_add_number is the count of littlenums in generic_bignum, while zero or
  // less marks a floating-point number. A register keeps its number as the constant; the other
  // cases become 0. The caller must go on with the returned operator, since X_op itself is not
  // changed.
  if (op == O_absent || op == O_illegal) {
    yomp_warn("zero assumed for missing expression");
    exp->X_add_number = 0;
    op = O_constant;
  } else if (op == O_big && exp->X_add_number <= 0) {
    yomp_bad("floating point number invalid; zero assumed");
    exp->X_add_number = 0;
    op = O_constant;
  } else if (op == O_register) {
    yomp_warn("register value used as expression");
    op = O_constant;
  }
  return op;
}

void emit_leb128_expr(expression *exp, int sign) {
  expr_op op = constant_in_place_of(exp, exp->X_op);
  if (op == O_constant) {
    valueT value = static_cast<valueT>(exp->X_add_number);
    char *p = frag_more(sizeof_leb128(value, sign));
    output_leb128(p, value, sign);
  } else if (op == O_big) {
    int n = static_cast<int>(exp->X_add_number);
    // The first call measures and the second writes, so that exactly the needed bytes are taken
    // from the frag.
    char *p = frag_more(output_big_leb128(nullptr, generic_bignum, n, sign));
    output_big_leb128(p, generic_bignum, n, sign);
  } else {
    // The value is not known yet, so its encoding is left to the frag. The signedness travels in
    // the frag's subtype argument, and the expression as a symbol.
    frag_var(rs_leb128, sizeof_leb128(~valueT{0}, 0), 0, static_cast<uint32_t>(sign),
             make_expr_symbol(exp), 0, nullptr);
  }
}

// The optional ':' repeat count after a value; 1 when there is none, or with the warning
// (its text differs between integer and floating data) when it is no positive constant.
long read_repeat_count(const char *warning) {
  if (*input_line_pointer != ':') return 1;
  ++input_line_pointer;
  expression c;
  expr(0, &c);
  // A count of zero, a negative one or one that is not constant falls through to the warning and
  // counts as 1.
  if (c.X_op == O_constant && c.X_add_number > 0) return static_cast<long>(c.X_add_number);
  yomp_warn("%s", warning);
  return 1;
}

// A value and its optional ':' repeat count, stored.
void emit_with_repeat(expression *exp, unsigned nbytes) {
  long count = read_repeat_count("Unresolvable or nonpositive repeat count; using 1");
  // Plain constants are stored once and repeated by a fill frag. Other values may carry a fix-up
  // that belongs to one place, so they take the loop below and its limit on copies.
  if (count > 1 && exp->X_op == O_constant && now_seg != absolute_section && !need_pass_2) {
    emit_expr(exp, nbytes);
    repeat_last_bytes(static_cast<int>(nbytes), count);
    return;
  }
  if (count > max_fixup_copies) {
    yomp_bad("repeat count %ld too large", count);
    count = 1;
  }
  for (long i = 0; i < count; ++i) emit_expr(exp, nbytes);
}

void cons_worker(int nbytes, bool rva) {
  mips_flush_pending_output();
  mri_cut cut = mri_begin();
  if (is_it_end_of_statement()) {
    finish_statement(cut);
    return;
  }
  int operands = 0;
  char c;
  do {
    expression exp;
    expr(0, &exp);
    // Only a symbol, with or without an addend, can be made relative to the image base; anything
    // else ends the run.
    if (rva) {
      if (exp.X_op == O_symbol)
        exp.X_op = O_symbol_rva;
      else
        yomp_fatal("rva without symbol");
    }
    emit_with_repeat(&exp, static_cast<unsigned>(nbytes));
    ++operands;
    if (*input_line_pointer == ' ' && input_line_pointer[1] == ',') ++input_line_pointer;
    c = *input_line_pointer++;
  } while (c == ',');
  // The loop has read one character past the last operand. The pointer goes back to it because the
  // end-of-statement check needs to see it.
  --input_line_pointer;
  // An odd number of single-byte operands in MRI mode leaves the location odd, so an alignment is
  // noted as pending. It is the operands that are counted, not their repeats.
  if (flag_mri && nbytes == 1 && (operands & 1)) mri_pending_align = 1;
  finish_statement(cut);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// LEB128

int sizeof_leb128(valueT value, int sign) {
  char buf[8];
  return output_leb128(buf, value, sign);
}

int output_leb128(char *p, valueT value, int sign) {
  char *start = p;
  // Unsigned form: 300 is 0x12C, so the low seven bits 0x2C are stored as AC with the continuation
  // bit, then 02. Zero still gives one byte, because the test comes after the store.
  if (!sign) {
    do {
      unsigned byte = value & 0x7F;
      value >>= 7;
      if (value) byte |= 0x80;
      *p++ = static_cast<char>(byte);
    } while (value);
    return static_cast<int>(p - start);
  }
  offsetT v = static_cast<offsetT>(value);
  for (;;) {
    unsigned byte = static_cast<unsigned>(v) & 0x7F;
    v >>= 7;  // arithmetic
    // The last byte's bit 6 is what a reader extends as the sign, so it must agree with the
    // remaining value. -64 ends at once as 40, while 64 has the same low bits and needs a second
    // byte: C0 00.
    bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
    if (!done) byte |= 0x80;
    *p++ = static_cast<char>(byte);
    if (done) return static_cast<int>(p - start);
  }
}

// For both of these a null p returns the length without storing anything.
int output_big_uleb128(char *p, const LITTLENUM_TYPE *num, int n) { return output_big_leb128(p, num, n, 0); }
int output_big_sleb128(char *p, const LITTLENUM_TYPE *num, int n) { return output_big_leb128(p, num, n, 1); }

// ---------------------------------------------------------------------------------------
// Directive handlers

void s_abort(int) { yomp_fatal(".abort detected.  Abandoning ship."); }

void s_align_bytes(int arg) { s_align(arg, true); }
void s_align_ptwo(int arg) { s_align(arg, false); }

// n is a power of two and max is handed on to the frag. A null fill means a single zero byte.
void do_align(int n, char *fill, int len, int max) {
  char zero = 0;
  if (!fill) {
    fill = &zero;
    len = 1;
  }
  if (n != 0 && !need_pass_2) {
    if (len <= 1)
      frag_align(n, *fill, max);
    else
      frag_align_pattern(n, fill, len, max);
  }
  // Recorded even when no frag was made, so the section's alignment is at least noted during a run
  // that needs a second pass.
  record_alignment(now_seg, n);
}

void s_comm(int) {
  mri_cut cut = mri_begin();
  char *end, c;
  char *name = read_name(&end, &c);
  *end = c;
  // The name's terminator is restored so that the separator can be found. It is set to NUL again
  // for the message and for the lookup further down.
  SKIP_WHITESPACE();
  if (!skip_separator()) {
    *end = 0;
    yomp_bad("Expected comma after symbol-name: rest of line ignored.");
    *end = c;
    abandon_statement(cut);
    return;
  }
  offsetT temp = get_absolute_expression();
  if (temp < 0) {
    yomp_warn(".COMMon length (%ld.) <0! Ignored.", static_cast<long>(temp));
    abandon_statement(cut);
    return;
  }
  *end = 0;
  symbol_entry *sym = symbol_find_or_make(name);
  *end = c;
  if (S_IS_DEFINED(sym) && !S_IS_COMMON(sym)) {
    yomp_bad("Ignoring attempt to re-define symbol `%s'.", S_GET_NAME(sym));
    abandon_statement(cut);
    return;
  }
  // The value of a common symbol is its length. Repeating ".comm buf,16" is accepted silently; a
  // later ".comm buf,32" is reported and the length stays 16. A length of zero counts as not yet
  // given.
  valueT old = raw_value(sym);
  if (old) {
    if (old != static_cast<valueT>(temp))
      yomp_bad("Length of .comm \"%s\" is already %ld. Not changed to %ld.", S_GET_NAME(sym),
               static_cast<long>(static_cast<offsetT>(old)), static_cast<long>(temp));
  } else {
    S_SET_VALUE(sym, static_cast<valueT>(temp));
    S_SET_EXTERNAL(sym);
  }
  finish_statement(cut);
}

void s_mri_common(int) {
  if (!flag_mri) {
    s_comm(0);
    return;
  }
  mri_cut cut = mri_begin();
  SKIP_WHITESPACE();
  char *name = input_line_pointer;
  char c;
  // MRI allows a number as the common's name. get_symbol_end is not used for it, so the digits are
  // scanned and terminated by hand.
  if (!is_digit(*name)) {
    c = get_symbol_end();
  } else {
    do ++input_line_pointer;
    while (is_digit(*input_line_pointer));
    c = *input_line_pointer;
    *input_line_pointer = 0;
    // A numbered common with a label on its line is named by the digits followed by the label:
    // "12" with label "foo" becomes "12foo". The joined name lives on the notes obstack; b + 1
    // copies the label's NUL as well.
    if (line_label) {
      size_t a = std::strlen(name), b = std::strlen(S_GET_NAME(line_label));
      char *joined = static_cast<char *>(util::obstack_alloc(&notes, a + b + 1));
      std::memcpy(joined, name, a);
      std::memcpy(joined + a, S_GET_NAME(line_label), b + 1);
      name = joined;
    }
  }
  symbol_entry *sym = symbol_find_or_make(name);
  *input_line_pointer = c;
  if (skip_separator()) get_absolute_expression();  // alignment: read and ignored
  if (S_IS_DEFINED(sym) && !S_IS_COMMON(sym)) {
    yomp_bad("attempt to re-define symbol `%s'", S_GET_NAME(sym));
    abandon_statement(cut);
    return;
  }
  S_SET_EXTERNAL(sym);
  // From here on s_space adds to this symbol's length instead of storing bytes.
  mri_common_symbol = sym;
  set_mri_line_label(sym);
  finish_statement(cut);
}

void s_data(int) {
  offsetT temp = get_absolute_expression();
  segT section = data_section;
  // With read-only data in text, data goes to text subsections from 1000 up, apart from the
  // low-numbered ones code uses: ".data 2" becomes text subsection 1002. The sum is done unsigned
  // so that it cannot overflow as a signed one.
  if (flag_readonly_data_in_text) {
    section = text_section;
    temp = static_cast<offsetT>(static_cast<valueT>(temp) + 1000);
  }
  subseg_set(section, temp);
  demand_empty_rest_of_line();
}

void s_text(int) {
  offsetT temp = get_absolute_expression();
  subseg_set(text_section, temp);
  demand_empty_rest_of_line();
}

void s_app_file(int appfile) {
  int length;
  char *s = demand_copy_string(&length);
  if (!s) return;
  bool changed = new_logical_line(s, appfile ? -2 : -1) != 0;
  demand_empty_rest_of_line();
  // A plain .file is passed on each time; the .appfile form is passed on only when
  // new_logical_line reports a change.
  if (!appfile || changed) {
    register_dependency(s);
    ecoff_new_file(s);
  }
}

void s_app_line(int) {
  offsetT n = get_absolute_expression();
  // The operand is handed on less one: 10 becomes 9, and the smallest accepted operand, 1, becomes
  // 0. That keeps it clear of the negative codes s_app_file passes in the same argument.
  if (n < 1)
    yomp_warn("Line numbers must be positive; line number %d rejected.", static_cast<int>(n));
  else
    new_logical_line(nullptr, static_cast<int>(n - 1));
  demand_empty_rest_of_line();
}

void s_err(int) {
  yomp_bad(".err encountered");
  demand_empty_rest_of_line();
}

void s_fail(int) {
  mri_cut cut = mri_begin();
  offsetT n = get_absolute_expression();
  // The number decides the severity: 500 and above warn, lower ones are errors.
  if (n >= 500)
    yomp_warn(".fail %ld encountered", static_cast<long>(n));
  else
    yomp_bad(".fail %ld encountered", static_cast<long>(n));
  finish_statement(cut);
}

void s_fill(int) {
  mips_flush_pending_output();
  expression rep;
  get_known_segmented_expression(&rep);
  long size = 1;
  offsetT fill = 0;
  if (skip_separator()) {
    size = get_absolute_expression();
    if (skip_separator()) fill = get_absolute_expression();
  }
  // A size set to zero below is how the bad cases are dropped: the frag is skipped, but the
  // operands have been read and the end of the line is still checked.
  if (size > 8) {
    yomp_warn(".fill size clamped to %d.", 8);
    size = 8;
  }
  if (size < 0) {
    yomp_warn("Size negative: .fill ignored.");
    size = 0;
  } else if (rep.X_op == O_constant && rep.X_add_number <= 0) {
    if (rep.X_add_number < 0) yomp_warn("Repeat < 0, .fill ignored");
    size = 0;
  }
  if (size && !need_pass_2) {
    char *p;
    int n = static_cast<int>(size);
    // In both cases the frag holds one copy of the pattern, n bytes long, and p points at it. They
    // differ in whether the count is a number now or a symbol to be evaluated later.
    if (rep.X_op == O_constant) {
      p = frag_var(rs_fill, n, n, 0, nullptr, rep.X_add_number, nullptr);
    } else {
      // No constant count: a space frag of count x size bytes.
      symbol_entry *rep_sym = make_expr_symbol(&rep);
      // A space frag is sized in bytes, so the count is multiplied by the pattern size. For single
      // bytes the two are equal and the product is left out.
      if (size != 1) {
        expression product = {};
        product.X_op = O_multiply;
        product.X_add_symbol = rep_sym;
        product.X_op_symbol = expr_build_uconstant(static_cast<offsetT>(size));
        rep_sym = make_expr_symbol(&product);
      }
      p = frag_var(rs_space, n, n, 0, rep_sym, 0, nullptr);
    }
    std::memset(p, 0, static_cast<size_t>(n));
    // Just the low four bytes of the value are used in wider patterns: ".fill 2,8,1" repeats 00 00
    // 00 00 00 00 00 01 on a big-endian target and 01 followed by seven zeros on a little-endian
    // one.
    if (n <= 4) {
      md_number_to_chars(p, static_cast<valueT>(fill), n);
    } else {
      // The value in the low-order four bytes for the byte order, sign-extended above.
      char ext = fill < 0 ? static_cast<char>(0xFF) : 0;
      if (target_big_endian) {
        std::memset(p, ext, static_cast<size_t>(n - 4));
        md_number_to_chars(p + n - 4, static_cast<valueT>(fill), 4);
      } else {
        md_number_to_chars(p, static_cast<valueT>(fill), 4);
        std::memset(p + 4, ext, static_cast<size_t>(n - 4));
      }
    }
  }
  demand_empty_rest_of_line();
}

void s_globl(int) {
  mri_cut cut = mri_begin();
  for (;;) {
    char *end, c;
    char *name = read_name(&end, &c);
    symbol_entry *sym = symbol_find_or_make(name);
    *end = c;
    SKIP_WHITESPACE();
    S_SET_EXTERNAL(sym);
    if (!skip_separator()) break;
    // A comma at the very end of the line is accepted, instead of making a symbol with an empty
    // name.
    if (*input_line_pointer == '\n') break;
  }
  finish_statement(cut);
}

void s_linkonce(int) {
  // The rule used when the directive has no operand, and also after an operand that is not
  // recognized.
  uint32_t rule = SEC_LINK_DUPLICATES_DISCARD;
  SKIP_WHITESPACE();
  if (!is_end_of_statement_char(*input_line_pointer)) {
    char *end, c;
    char *s = read_name(&end, &c);
    if (strcasecmp(s, "discard") == 0)
      rule = SEC_LINK_DUPLICATES_DISCARD;
    else if (strcasecmp(s, "one_only") == 0)
      rule = SEC_LINK_DUPLICATES_ONE_ONLY;
    else if (strcasecmp(s, "same_size") == 0)
      rule = SEC_LINK_DUPLICATES_SAME_SIZE;
    else if (strcasecmp(s, "same_contents") == 0)
      rule = SEC_LINK_DUPLICATES_SAME_CONTENTS;
    else
      yomp_warn("unrecognized .linkonce type `%s'", s);
    *end = c;
  }
  if ((mox_target_section_flags(stdoutput->xvec) & SEC_LINK_ONCE) == 0)
    yomp_warn(".linkonce is not supported for this object file format");
  // The old duplicate rule is masked out before the new one goes in, so a second .linkonce in the
  // same section replaces the first instead of mixing with it.
  uint32_t flags = (now_seg->flags & ~SEC_LINK_DUPLICATES) | SEC_LINK_ONCE | rule;
  if (!mox_set_section_flags(stdoutput, now_seg, flags))
    yomp_bad("mox_set_section_flags: %s", mox_errmsg(mox_get_error()));
  demand_empty_rest_of_line();
}

void s_lcomm(int) {
  char *end, c;
  char *name = read_name(&end, &c);
  *end = c;
  SKIP_WHITESPACE();
  // The result is ignored, so the comma between name and size is optional.
  skip_separator();
  if (*input_line_pointer == '\n') {
    yomp_bad("Missing size expression");
    return;
  }
  offsetT temp = get_absolute_expression();
  if (temp < 0) {
    yomp_warn("BSS length (%d.) <0! Ignored.", static_cast<int>(temp));
    ignore_rest_of_line();
    return;
  }
  segT current_seg = now_seg;
  int current_subseg = now_subseg;
  segT target = bss_section;
  // Objects no larger than the gp size go to .sbss, the others to the ordinary bss section.
  if (static_cast<valueT>(temp) <= mox_get_gp_size(stdoutput)) {
    if (!sbss_section) {
      // subseg_new makes the new section current, so the position is saved and set back around it.
      segT saved_seg = now_seg;
      int saved_sub = now_subseg;
      sbss_section = subseg_new(".sbss", 1);
      seg_info(sbss_section)->bss = 1;
      if (!mox_set_section_flags(stdoutput, sbss_section, SEC_ALLOC))
        yomp_warn("error setting flags for \".sbss\": %s", mox_errmsg(mox_get_error()));
      subseg_set(saved_seg, saved_sub);
    }
    target = sbss_section;
  }
  // The alignment follows the size: 8 bytes or more get 3 (eight bytes), 4 to 7 get 2, 2 and 3 get
  // 1, and smaller ones get none.
  int align = temp > 7 ? 3 : temp > 3 ? 2 : temp > 1 ? 1 : 0;
  record_alignment(target, align);

  *end = 0;
  symbol_entry *sym = symbol_find_or_make(name);
  *end = c;
  // Accepts a symbol that already lies in the target section, which is then moved to new space, or
  // one that is undefined and still has the value zero. Anything else is a redefinition.
  if (S_GET_SEGMENT(sym) == target ||
      (!S_IS_DEFINED(sym) && sym->sy_value.X_op == O_constant && sym->sy_value.X_add_number == 0)) {
    subseg_set(target, 1);
    if (align) frag_align(align, 0, 0);
    // The symbol is about to move, so the frag it sat in must no longer refer to it.
    if (S_GET_SEGMENT(sym) == target) sym->sy_frag->fr_symbol = nullptr;
    sym->sy_frag = frag_now;
    S_SET_VALUE(sym, frag_now_fix());
    // Reserves the space by moving the location to the symbol plus temp: for a size of 10 the
    // section continues at sym + 10. The symbol must therefore have its frag and value before this
    // line.
    char *p = frag_var(rs_org, 1, 1, 0, sym, temp, nullptr);
    *p = 0;
    S_SET_SEGMENT(sym, target);
    subseg_set(current_seg, current_subseg);
  } else {
    yomp_bad("Ignoring attempt to re-define symbol `%s'.", S_GET_NAME(sym));
  }
  demand_empty_rest_of_line();
}

void s_lsym(int) {
  char *end, c;
  char *name = read_name_and_comma(&end, &c);
  if (!name) return;
  expression exp;
  expr(0, &exp);
  if (exp.X_op != O_constant && exp.X_op != O_register) {
    yomp_bad("bad expression");
    ignore_rest_of_line();
    return;
  }
  char saved = *end;
  *end = 0;
  symbol_entry *sym = symbol_find_or_make(name);
  // The symbol must be untouched so far: undefined and with the constant zero. An earlier value,
  // even an equal one, is reported as a definition.
  if (S_GET_SEGMENT(sym) == undefined_section && sym->sy_value.X_op == O_constant &&
      sym->sy_value.X_add_number == 0) {
    S_SET_SEGMENT(sym, exp.X_op == O_constant ? absolute_section : reg_section);
    S_SET_VALUE(sym, static_cast<valueT>(exp.X_add_number));
  } else {
    yomp_bad("Symbol %s already defined", name);
  }
  *end = saved;
  demand_empty_rest_of_line();
}

void s_mri(int) {
  offsetT on = get_absolute_expression();
  if (on) {
    flag_mri = 1;
  } else {
    // Leaving MRI mode clears the m68k variant too, while entering it sets just the general flag.
    flag_mri = 0;
    flag_m68k_mri = 0;
  }
  demand_empty_rest_of_line();
}

void do_org(segT segment, expression *exp, int fill) {
  if (segment != now_seg && segment != absolute_section) {
    // The complaint does not stop the operation; the expression is then used as if it belonged to
    // the current section.
    yomp_bad("invalid segment \"%s\"; segment \"%s\" assumed", segment->name, now_seg->name);
  }
  // The absolute section has no frags. Its location is a plain number, so a constant is needed and
  // takes effect at once.
  if (now_seg == absolute_section) {
    if (fill != 0) yomp_warn("ignoring fill value in absolute section");
    if (exp->X_op != O_constant) {
      yomp_bad("only constant offsets supported in absolute section");
      exp->X_add_number = 0;
    }
    abs_section_offset = static_cast<valueT>(exp->X_add_number);
    return;
  }
  symbol_entry *sym = exp->X_add_symbol;
  offsetT off = exp->X_add_number;
  // An org frag takes one symbol and an offset. A symbol with an addend fits directly, anything
  // more complex is wrapped in a symbol of its own with offset 0, and a constant needs no symbol.
  if (exp->X_op != O_constant && exp->X_op != O_symbol) {
    sym = make_expr_symbol(exp);
    off = 0;
  } else if (exp->X_op == O_constant) {
    sym = nullptr;
  }
  // The one byte reserved here holds the fill value for the gap.
  char *p = frag_var(rs_org, 1, 1, 0, sym, off, nullptr);
  *p = static_cast<char>(fill);
}

void s_org(int) {
  if (flag_m68k_mri) {
    yomp_bad("MRI style ORG pseudo-op not supported");
    ignore_rest_of_line();
    return;
  }
  expression exp;
  segT segment = get_known_segmented_expression(&exp);
  offsetT fill = 0;
  if (skip_separator()) fill = get_absolute_expression();
  // The operands are parsed even when a second pass is needed, so the end-of-line check still sees
  // the right place.
  if (!need_pass_2) do_org(segment, &exp, static_cast<int>(fill));
  demand_empty_rest_of_line();
}

void s_print(int) {
  int length;
  char *s = demand_copy_C_string(&length);
  if (!s) return;  // the statement has been skipped
  std::printf("%s\n", s);
  demand_empty_rest_of_line();
}

void s_set(int equiv) {
  char *end, delim;
  char *name = read_name_and_comma(&end, &delim);
  if (!name) return;
  *end = 0;
  // Assigning to "." moves the location, like .org with a fill of zero. The terminator is restored
  // first so that the expression is read from intact text.
  if (name[0] == '.' && name[1] == 0) {
    *end = delim;
    expression exp;
    segT segment = get_known_segmented_expression(&exp);
    if (!need_pass_2) do_org(segment, &exp, 0);
    demand_empty_rest_of_line();
    return;
  }
  symbol_entry *sym = symbol_find(name);
  if (!sym) {
    frag *where = &zero_address_frag;
    if (listing & LISTING_SYMBOLS) {
      // A frag of its own records the listing line, for the listing's symbol table.
      where = frag_alloc(&notes);
      where->fr_type = rs_fill;
      where->line = listing_tail;
    }
    sym = symbol_new(name, undefined_section, 0, where);
    symbol_table_insert(sym);
  }
  *end = delim;
  // Applies to the form that forbids redefinition. The error is reported, but the assignment below
  // still takes place.
  if (equiv && S_IS_DEFINED(sym) && S_GET_SEGMENT(sym) != reg_section)
    yomp_bad("symbol `%s' already defined", S_GET_NAME(sym));
  pseudo_set(sym);
  demand_empty_rest_of_line();
}

void equals(char *sym_name, int reassign) {
  // The statement loop leaves the name's terminator (a NUL over '=' or a blank) in place.
  if (*input_line_pointer == 0 || *input_line_pointer == ' ' || *input_line_pointer == '\t')
    ++input_line_pointer;
  // Two tests in a row accept both "=" and "==" between name and value.
  if (*input_line_pointer == '=') ++input_line_pointer;
  if (*input_line_pointer == '=') ++input_line_pointer;
  while (*input_line_pointer == ' ' || *input_line_pointer == '\t') ++input_line_pointer;
  mri_cut cut = mri_begin();

  if (sym_name[0] == '.' && sym_name[1] == 0) {
    expression exp;
    segT segment = get_known_segmented_expression(&exp);
    if (!need_pass_2) do_org(segment, &exp, 0);
  } else {
    symbol_entry *sym = symbol_find_or_make(sym_name);
    // As in s_set, an already defined symbol is reported and then assigned all the same; register
    // symbols may be given again without complaint.
    if (!reassign && S_IS_DEFINED(sym) && S_GET_SEGMENT(sym) != reg_section)
      yomp_bad("symbol `%s' already defined", S_GET_NAME(sym));
    pseudo_set(sym);
  }
  if (cut.stop) {
    input_line_pointer = cut.stop;
    *cut.stop = cut.c;
  }
}

void pseudo_set(symbol_entry *sym) {
  // Read before the symbol is changed, so that the constant case below can give it the same
  // external state afterwards.
  int ext = S_IS_EXTERNAL(sym);
  expression exp;
  expr(0, &exp);
  if (exp.X_op == O_illegal) {
    yomp_bad("illegal expression; zero assumed");
  } else if (exp.X_op == O_absent) {
    yomp_bad("missing expression; zero assumed");
  } else if (exp.X_op == O_big) {
    // As in constant_in_place_of, the sign of X_add_number tells a big integer from a
    // floating-point number.
    yomp_bad("%s number invalid; zero assumed", exp.X_add_number > 0 ? "bignum" : "floating point");
  } else if (exp.X_op == O_subtract && S_GET_SEGMENT(exp.X_add_symbol) == S_GET_SEGMENT(exp.X_op_symbol) &&
             section_is_ordinary(S_GET_SEGMENT(exp.X_add_symbol)) &&
             exp.X_add_symbol->sy_frag == exp.X_op_symbol->sy_frag) {
    // Two symbols in the same frag keep their distance whatever happens to other frags, so their
    // difference is a constant already. With offsets 12 and 4 and an addend of 1, the result is 9.
    valueT v = static_cast<valueT>(exp.X_add_number) + S_GET_VALUE(exp.X_add_symbol) -
               S_GET_VALUE(exp.X_op_symbol);
    exp.X_op = O_constant;
    exp.X_add_number = static_cast<offsetT>(v);
    exp.X_add_symbol = exp.X_op_symbol = nullptr;
  }

  switch (exp.X_op) {
    case O_illegal:
    case O_absent:
    case O_big:
      exp.X_add_number = 0;
      [[fallthrough]];
    case O_constant:
      S_SET_SEGMENT(sym, absolute_section);
      if (ext)
        S_SET_EXTERNAL(sym);
      else
        S_CLEAR_EXTERNAL(sym);
      S_SET_VALUE(sym, static_cast<valueT>(exp.X_add_number));
      if (exp.X_op != O_constant) sym->sy_frag = &zero_address_frag;
      break;
    case O_register:
      S_SET_SEGMENT(sym, reg_section);
      S_SET_VALUE(sym, static_cast<valueT>(exp.X_add_number));
      sym->sy_frag = &zero_address_frag;
      break;
    case O_symbol:
      // A plain alias of a symbol whose place is settled copies its frag, section, value and
      // attributes, so a later change to the source does not reach it. With an addend, an
      // undefined source or a value that is itself an expression, the expression is kept.
      if (S_GET_SEGMENT(exp.X_add_symbol) != undefined_section && exp.X_add_number == 0 &&
          exp.X_add_symbol->sy_value.X_op == O_constant) {
        symbol_entry *from = exp.X_add_symbol;
        sym->sy_frag = from->sy_frag;
        S_SET_SEGMENT(sym, S_GET_SEGMENT(from));
        S_SET_VALUE(sym, S_GET_VALUE(from));
        copy_symbol_attributes(sym, from);
        break;
      }
      // The symbol keeps the expression as its value, to be worked out later, and is noted for
      // that.
      sym->sy_value = exp;
      expr_symbol_remember(sym);
      break;
    case O_symbol_rva: case O_uminus: case O_bit_not: case O_logical_not: case O_multiply:
    case O_divide: case O_modulus: case O_left_shift: case O_right_shift: case O_bit_inclusive_or:
    case O_bit_or_not: case O_bit_exclusive_or: case O_bit_and: case O_add: case O_subtract:
    case O_eq: case O_ne: case O_lt: case O_le: case O_ge: case O_gt: case O_logical_and:
    case O_logical_or: case O_max:
      sym->sy_value = exp;
      expr_symbol_remember(sym);
      break;
  }
}

// mult is the element size of the repeating forms; 0 means that the operand counts bytes.
void s_space(int mult) {
  mips_flush_pending_output();
  mri_cut cut = mri_begin();
  expression exp, val;
  expr(0, &exp);
  if (skip_separator()) {
    expr(0, &val);
  } else {
    val = {};
    val.X_op = O_constant;
  }
  long bytes = 0;
  // A fill that does not fit in one byte, or a nonzero one for elements wider than a byte, cannot
  // be the one-byte pattern used further down. Such a value is stored as a whole element. -0x80 to
  // 0xff covers a byte written either as signed or as unsigned.
  if (val.X_op != O_constant || val.X_add_number < -0x80 || val.X_add_number > 0xff ||
      (mult != 0 && mult != 1 && val.X_add_number != 0)) {
    if (exp.X_op != O_constant) {
      yomp_bad("Unsupported variable size or fill value");
    } else if (exp.X_add_number > 0) {
      int unit = mult == 0 ? 1 : mult;
      long count = exp.X_add_number;
      bytes = unit * count;
      // A constant is stored once and repeated by a fill frag: three 2-byte elements with value 5
      // store 00 05 once on a big-endian target, with a count of 3. Other values are stored one by
      // one, within the limit on copies.
      if (val.X_op == O_constant && now_seg != absolute_section && !need_pass_2) {
        emit_expr(&val, static_cast<unsigned>(unit));
        repeat_last_bytes(unit, count);
      } else if (count > max_fixup_copies) {
        yomp_bad("repeat count %ld too large", count);
      } else {
        for (long i = 0; i < count; ++i) emit_expr(&val, static_cast<unsigned>(unit));
      }
    }
  } else {
    char *p = nullptr;
    if (exp.X_op == O_constant) {
      long repeat = exp.X_add_number;
      if (mult) repeat *= mult;
      bytes = repeat;
      if (repeat <= 0) {
        // In MRI mode a count of zero passes silently; a negative one still draws the warning.
        if (!flag_mri || repeat < 0) yomp_warn(".space repeat count is %s, ignored", repeat ? "negative" : "zero");
      } else if (repeat > INT32_MAX) {
        yomp_bad(".space repeat count %ld too large", repeat);
      } else if (now_seg == absolute_section) {
        // No bytes exist in the absolute section or in an MRI common, so the space just moves the
        // section's location or adds to the common's length.
        abs_section_offset += static_cast<valueT>(repeat);
      } else if (mri_common_symbol) {
        S_SET_VALUE(mri_common_symbol, S_GET_VALUE(mri_common_symbol) + static_cast<valueT>(repeat));
      } else if (!need_pass_2) {
        p = frag_var(rs_fill, 1, 1, 0, nullptr, static_cast<offsetT>(repeat), nullptr);
      }
    } else {
      if (now_seg == absolute_section) {
        yomp_bad("space allocation too complex in absolute section");
        // After the error, assembly goes on in the text section, because a space frag cannot be
        // made in the absolute one.
        subseg_set(text_section, 0);
      }
      if (mri_common_symbol) {
        yomp_bad("space allocation too complex in common section");
        mri_common_symbol = nullptr;
      }
      if (!need_pass_2) p = frag_var(rs_space, 1, 1, 0, make_expr_symbol(&exp), 0, nullptr);
    }
    // p is set only where a frag was made; its single byte is the pattern for the whole space.
    if (p) *p = static_cast<char>(val.X_add_number);
  }
  if (flag_mri && (bytes & 1)) mri_pending_align = 1;
  finish_statement(cut);
}

void s_struct(int) {
  mri_cut cut = mri_begin();
  // The operand is read while the old section is still current, and then the location counts from
  // it in the absolute section.
  abs_section_offset = static_cast<valueT>(get_absolute_expression());
  subseg_set(absolute_section, 0);
  finish_statement(cut);
}

// ---------------------------------------------------------------------------------------
// Data emission

void cons(int size) { cons_worker(size, false); }
void s_rva(int size) { cons_worker(size, true); }

void emit_expr(expression *exp_in, unsigned int nbytes) {
  if (need_pass_2) return;
  // Work on a copy: a repeated value is emitted again from the caller's expression.
  expression e = *exp_in;
  expression *exp = &e;
  // The exception-frame code sees the value first and gets the address of nbytes, so it can change
  // the size. A nonzero result ends the work here.
  if (check_eh_frame(exp, &nbytes)) return;

  expr_op op = exp->X_op;
  // Storing here just advances the location. Anything but the constant zero is reported, though
  // the location still moves on by nbytes.
  if (now_seg == absolute_section) {
    if (op != O_constant || exp->X_add_number != 0) yomp_bad("attempt to store value in absolute section");
    abs_section_offset += nbytes;
    return;
  }

  valueT extra_digit = 0;
  if (op == O_uminus && exp->X_add_number == 0 && exp->X_add_symbol &&
      exp->X_add_symbol->sy_value.X_op == O_big && exp->X_add_symbol->sy_value.X_add_number > 0) {
    // A negated big integer: two's complement over its littlenums.
    e = exp->X_add_symbol->sy_value;
    // Inverts the littlenums and adds one from the low end, handing the carry upwards: 0001 0000,
    // lowest first, becomes FFFF FFFF. Units beyond the number are then filled with FFFF to extend
    // the sign.
    uint32_t carry = 1;
    for (int i = 0; i < e.X_add_number; ++i) {
      uint32_t next = ((~static_cast<uint32_t>(generic_bignum[i])) & LITTLENUM_MASK) + carry;
      generic_bignum[i] = static_cast<LITTLENUM_TYPE>(next & LITTLENUM_MASK);
      carry = next >> LITTLENUM_NUMBER_OF_BITS;
    }
    extra_digit = 0xFFFF;
    op = O_big;
  }

  op = constant_in_place_of(exp, op);

  char *p = frag_more(static_cast<offsetT>(nbytes));

  // A constant wider than valueT is split into littlenums and stored on the big-number path.
  // extra_digit continues the sign of a negative signed value; unsigned and positive ones are
  // extended with zeros. Zero still makes one littlenum.
  if (op == O_constant && nbytes > sizeof(valueT)) {
    if (!exp->X_unsigned && exp->X_add_number < 0) extra_digit = 0xFFFF;
    valueT val = static_cast<valueT>(exp->X_add_number);
    int count = 0;
    do {
      generic_bignum[count++] = static_cast<LITTLENUM_TYPE>(val & LITTLENUM_MASK);
      val >>= LITTLENUM_NUMBER_OF_BITS;
    } while (val != 0);
    exp->X_add_number = count;
    op = O_big;
  }

  if (op == O_constant) {
    // mask covers the bits that do not fit and hibit is the top bit that does. The warning is left
    // out when the lost bits are zero, or when they and hibit are all ones, meaning a negative
    // number that fits. For one byte, 0xff and -1 pass, while 0x1ff and -200 warn.
    valueT mask = nbytes >= sizeof(valueT) ? 0 : ~valueT{0} << (8 * nbytes);
    valueT hibit = valueT{1} << (8 * (nbytes >= sizeof(valueT) ? sizeof(valueT) : nbytes) - 1);
    valueT get = static_cast<valueT>(exp->X_add_number);
    valueT use = get & ~mask;
    if ((get & mask) != 0 && (get & (mask | hibit)) != (mask | hibit))
      yomp_warn("Value 0x%lx truncated to 0x%lx.", static_cast<unsigned long>(get),
                static_cast<unsigned long>(use));
    md_number_to_chars(p, use, static_cast<int>(nbytes));
  } else if (op == O_big) {
    unsigned size = static_cast<unsigned>(exp->X_add_number) * 2;
    if (nbytes < size) {
      yomp_warn("Bignum truncated to %d bytes", static_cast<int>(nbytes));
      size = nbytes;
    }
    // Lay the value out in whole 2-byte units, then keep its low nbytes.
    unsigned whole = (nbytes + 1) & ~1u;
    // size never exceeds nbytes here, so used is at most whole and the layout buffer is checked
    // against whole alone.
    unsigned used = (size + 1) & ~1u;
    char layout[64];
    yomp_check(whole <= sizeof layout);
    char *q = layout;
    // For 3 bytes whole is 4. The low three bytes are the last three of the big-endian layout,
    // hence the offset whole - nbytes; in the little-endian layout they are the first three.
    if (target_big_endian) {
      for (unsigned n = whole; n > used; n -= 2, q += 2) md_number_to_chars(q, extra_digit, 2);
      for (unsigned k = used / 2; k > 0; --k, q += 2) md_number_to_chars(q, generic_bignum[k - 1], 2);
      std::memcpy(p, layout + (whole - nbytes), nbytes);
    } else {
      for (unsigned k = 0; k < used / 2; ++k, q += 2) md_number_to_chars(q, generic_bignum[k], 2);
      for (unsigned n = used; n < whole; n += 2, q += 2) md_number_to_chars(q, extra_digit, 2);
      std::memcpy(p, layout, nbytes);
    }
  } else {
    // The bytes are cleared, and a fix-up at their offset within the frag fills in the value
    // later.
    std::memset(p, 0, nbytes);
    cons_fix_new_mips(frag_now, static_cast<int>(p - frag_now->fr_literal), nbytes, exp);
  }
}

void float_cons(int float_type) {
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  mips_flush_pending_output();
  char temp[max_float_bytes];
  do {
    SKIP_WHITESPACE();
    int length = float_operand(float_type, temp);
    if (length < 0) {
      // float_operand has already given its diagnostic, so the rest of the line is dropped.
      // Operands before the bad one stay stored.
      ignore_rest_of_line();
      return;
    }
    if (!need_pass_2) {
      long count = read_repeat_count("unresolvable or nonpositive repeat count; using 1");
      char *p = frag_more(length);
      // One copy is stored as the pattern, and repeat_last_bytes takes care of the others.
      std::memcpy(p, temp, static_cast<size_t>(length));
      repeat_last_bytes(length, count);
    }
    SKIP_WHITESPACE();
  } while (*input_line_pointer++ == ',');
  --input_line_pointer;
  demand_empty_rest_of_line();
}

void s_float_space(int float_type) {
  mri_cut cut = mri_begin();
  offsetT count = get_absolute_expression();
  SKIP_WHITESPACE();
  if (*input_line_pointer != ',') {
    yomp_bad("missing value");
    abandon_statement(cut);
    return;
  }
  ++input_line_pointer;
  SKIP_WHITESPACE();
  char temp[max_float_bytes];
  int length = float_operand(float_type, temp);
  if (length < 0) {
    abandon_statement(cut);
    return;
  }
  // A count of zero or less stores nothing, but the value has still been read and checked.
  if (count > 0) {
    char *p = frag_more(length);
    std::memcpy(p, temp, static_cast<size_t>(length));
    repeat_last_bytes(length, count);
  }
  finish_statement(cut);
}

void s_leb128(int sign) {
  expression exp;
  do {
    expr(0, &exp);
    emit_leb128_expr(&exp, sign);
    // Steps over a blank before the comma, so that the loop test looks at the comma itself.
    if (*input_line_pointer == ' ' && input_line_pointer[1] == ',') ++input_line_pointer;
  } while (*input_line_pointer++ == ',');
  --input_line_pointer;
  demand_empty_rest_of_line();
}

void stringer(int append_zero) {
  mips_flush_pending_output();
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  char c = ',';
  // Starts as a comma to get into the loop for the first operand. A quote or '<' also continues
  // it, so strings may follow one another without a comma.
  while (c == ',' || c == '<' || c == '"') {
    SKIP_WHITESPACE();
    switch (*input_line_pointer) {
      case '"': {
        ++input_line_pointer;
        unsigned ch;
        while ((ch = next_char_of_string()) < 256) frag_append_1_char(static_cast<int>(ch));
        // The zero is added after each quoted string, not once per statement, and not after a <nn>
        // value.
        if (append_zero) frag_append_1_char(0);
        break;
      }
      case '<':
        ++input_line_pointer;
        frag_append_1_char(static_cast<int>(get_single_number()));
        if (*input_line_pointer != '>')
          yomp_bad("Expected <nn>");
        else
          ++input_line_pointer;
        break;
      case ',':
        ++input_line_pointer;
        break;
      default:
        break;
    }
    SKIP_WHITESPACE();
    c = *input_line_pointer;
  }
  demand_empty_rest_of_line();
}

unsigned int next_char_of_string() {
  // Every buffer statements are read from ends in a NUL, which closes a string that was
  // never closed. (The pointer may be in a buffer of its own, a stab built from text or an
  // expansion, so it is never compared with another buffer's end.)
  if (*input_line_pointer == '\0') return 256;
  unsigned c = static_cast<unsigned char>(*input_line_pointer++);
  switch (c) {
    case '"':
      return 256;
    case '\n':
      yomp_warn("Unterminated string: Newline inserted.");
      bump_line_counters();
      return c;
    case '\\':
      break;
    default:
      return c;
  }
  // A backslash as the last character before the NUL closes the string too, so the pointer does
  // not move past the end of the buffer.
  if (*input_line_pointer == '\0') return 256;
  c = static_cast<unsigned char>(*input_line_pointer++);
  switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\013';
    case '\\':
    case '"':
      return c;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9': {
      unsigned number = 0;
      // Steps back so that the loop reads the first digit again. At most three digits are taken:
      // "\101" gives 65, and "\1011" gives 65 followed by the character '1'. 8 and 9 are accepted
      // as digits, and the result is cut to a byte.
      --input_line_pointer;
      for (int i = 0; i < 3 && is_digit(*input_line_pointer); ++i)
        number = number * 8 + static_cast<unsigned>(*input_line_pointer++ - '0');
      return number & 0xFF;
    }
    case 'x':
    case 'X': {
      unsigned number = 0;
      // Takes as many hex digits as follow and keeps the low eight bits: "\x141" gives 0x41. With
      // no digit after the x the result is 0.
      for (int d; (d = hex_digit(*input_line_pointer)) >= 0; ++input_line_pointer)
        number = ((number << 4) | static_cast<unsigned>(d)) & 0xFF;
      return number;
    }
    case '\n':
      // A backslash before the end of the line does not continue it silently: the newline becomes
      // part of the string, with the same warning and line count as a bare one.
      yomp_warn("Unterminated string: Newline inserted.");
      bump_line_counters();
      return '\n';
    default:
      yomp_bad("Bad escaped character in string, '?' assumed");
      return '?';
  }
}

char *demand_copy_string(int *lenP) {
  if (*input_line_pointer == ' ') ++input_line_pointer;
  int len = 0;
  if (*input_line_pointer != '"') {
    yomp_warn("Missing string");
    *lenP = 0;
    ignore_rest_of_line();
    return nullptr;
  }
  ++input_line_pointer;
  unsigned c;
  while ((c = next_char_of_string()) < 256) {
    // The characters grow an object on the notes obstack, so nothing else may be allocated there
    // until obstack_finish. The string stays on that obstack, and callers do not free it.
    util::obstack_1grow(&notes, static_cast<char>(c));
    ++len;
  }
  // The closing NUL is stored but not counted in the length, which lets demand_copy_C_string tell
  // it from a zero inside the string.
  util::obstack_1grow(&notes, 0);
  *lenP = len;
  return static_cast<char *>(util::obstack_finish(&notes));
}

char *demand_copy_C_string(int *len_pointer) {
  char *s = demand_copy_string(len_pointer);
  if (!s) return nullptr;
  // A zero written as "\0" would end a C string early. The counted length makes it visible, and
  // the result is then null with a length of 0.
  if (std::memchr(s, 0, static_cast<size_t>(*len_pointer))) {
    *len_pointer = 0;
    yomp_bad("This string may not contain '\\0'");
    return nullptr;
  }
  return s;
}
