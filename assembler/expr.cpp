// Expressions: operands, operators by precedence, and folding of what is known at once.
//
// Operators of equal precedence group to the left; unary operators bind tightest. What
// cannot be folded becomes a tree whose inner nodes are expression symbols, resolved when
// the object is written (symbols.cpp) or turned into fix-ups (write.cpp). All arithmetic
// is 32-bit with wrap-around: signed division never traps (INT_MIN / -1 is INT_MIN).
#include "assembler/expr.h"

#include <cstring>
#include <strings.h>

#include "assembler/flonum.h"
#include "assembler/frags.h"
#include "assembler/input-scrub.h"
#include "assembler/messages.h"
#include "assembler/read.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"

// Text at input_line_pointer becomes an expression by precedence climbing: expr takes an operand,
// peeks at the next operator and recurs for the right side, while operand recurs into expr for
// brackets. After each operator the two sides are folded if their values are known; otherwise
// make_expr_symbol wraps them in symbols, whose source positions go into a hash table for later
// messages. Big integers and floating-point values land in one global buffer each, so a caller
// must use an O_big result before it parses the next expression.
#define yomp_check(p) ((p) ? (void)0 : yomp_assert("expr.cpp", __LINE__, __func__))

// Holds the digits of an O_big integer, least significant littlenum first; X_add_number then tells
// how many are in use.
LITTLENUM_TYPE generic_bignum[SIZE_OF_LARGE_NUMBER + 6];

namespace {

// Storage of floating-point constants met in expressions; the spare first littlenum is
// where a zero's leader (one below the low end) points.
LITTLENUM_TYPE floating_storage[1 + SIZE_OF_LARGE_NUMBER];
constexpr LITTLENUM_TYPE *floating_digits = floating_storage + 1;

}  // namespace

// Starts as zero, with the leader one below the low end. Any later floating-point parse overwrites
// it, even the trial parse made for "0f".
flonum generic_floating_point_number = {floating_digits,
                                        floating_digits + SIZE_OF_LARGE_NUMBER - 1,
                                        floating_digits - 1, 0, '+'};

namespace {

// The \001 is accepted as a name character by get_symbol_end and operand_inner, so such a name can
// be read back from text.
constexpr char fake_label[] = "L0\001";
// The back end's floating-point letters.
constexpr char flt_chars[] = "rRsSfFdDxXpP";

// Indexed by expr_op, so the rows must follow the enum order. O_illegal has rank 0, which is never
// above the rank given to expr. The unary ranks play no part in the loop there, since
// read_operator returns no unary kind.
constexpr int op_rank[O_max] = {
    0, 0, 0, 0, 0, 0, 0,      // illegal absent constant symbol symbol_rva register big
    8, 8, 8,                  // uminus bit_not logical_not
    7, 7, 7, 7, 7,            // multiply divide modulus left_shift right_shift
    6, 6, 6, 6,               // bit_inclusive_or bit_or_not bit_exclusive_or bit_and
    4, 4,                     // add subtract
    3, 3, 3, 3, 3, 3,         // eq ne lt le ge gt
    2, 1,                     // logical_and logical_or
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 99 is above every radix in use, so digit loops stop by themselves at a NUL or any other
// character.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// At most one space is consumed; a second one would be left for the next reader.
void skip_one_blank() {
  if (*input_line_pointer == ' ') ++input_line_pointer;
}

// Where each expression symbol was made, for messages at resolution time.
struct expr_symbol_line {
  symbol_entry *sym;
  const char *file;
  unsigned line;
  expr_symbol_line *next;
};
// Looked up only for messages; buckets by the symbol's address keep that cheap.
constexpr unsigned line_buckets = 4096;
// New entries go to the front of their chain and none is removed here.
expr_symbol_line *expr_symbol_lines[line_buckets];

// The low four address bits are dropped because alignment makes them carry little. The mask works
// only while line_buckets is a power of two. Address 0x12345670 gives 0x1234567 ^ 0x1234 =
// 0x1235753, hence bucket 0x753.
unsigned line_bucket(const symbol_entry *s) {
  auto v = reinterpret_cast<uintptr_t>(s);
  return static_cast<unsigned>((v >> 4) ^ (v >> 16)) & (line_buckets - 1);
}

// Number of littlenums in use in generic_bignum (at least 1).
int bignum_length(int size) {
  while (size > 1 && generic_bignum[size - 1] == 0) --size;
  return size;
}

// X_unsigned is left as it was, so a caller that cares about it sets it separately.
void set_constant(expression *e, offsetT value) {
  e->X_op = O_constant;
  e->X_add_number = value;
  e->X_add_symbol = nullptr;
  e->X_op_symbol = nullptr;
}

void set_symbol(expression *e, symbol_entry *s) {
  e->X_op = O_symbol;
  e->X_add_symbol = s;
  e->X_op_symbol = nullptr;
  e->X_add_number = 0;
}

// A floating-point constant at input_line_pointer, of format letter `letter`.
void floating_constant(expression *e, int letter) {
  // The parse moves input_line_pointer past the number. An error is only reported: the result is
  // still an O_big, so parsing goes on behind the literal.
  int error = atof_generic(&input_line_pointer, ".", "eE", &generic_floating_point_number);
  if (error) {
    if (error == ERROR_EXPONENT_OVERFLOW)
      yomp_bad("bad floating-point constant: exponent overflow, probably assembling junk");
    else
      yomp_bad("bad floating-point constant: unknown error code=%d.", error);
  }
  e->X_op = O_big;
  e->X_add_symbol = nullptr;
  e->X_op_symbol = nullptr;
  int lower = letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter;
  // A negative count marks a float, and its size is the lower-case letter: both 'f' and 'F' give
  // -102. Code that tells bignum from float tests for a number above 0.
  e->X_add_number = -lower;
}

// Multiplies the littlenums of generic_bignum by `radix` and adds `digit`; the top
// littlenum's carry is dropped beyond SIZE_OF_LARGE_NUMBER.
void bignum_multiply_add(int *used, unsigned radix, unsigned digit) {
  // 32 bits are enough: the largest step is 65535 * 16 + 15, whose carry is 15. In decimal, 0xFFFF
  // with digit 5 gives 655355 = 0x9FFFB, so 0xFFFB stays and 9 is carried.
  uint32_t carry = digit;
  for (int i = 0; i < *used; ++i) {
    uint32_t v = generic_bignum[i] * radix + carry;
    generic_bignum[i] = static_cast<LITTLENUM_TYPE>(v & LITTLENUM_MASK);
    carry = v >> LITTLENUM_NUMBER_OF_BITS;
  }
  // With *used at 0 the loop does nothing and the digit itself arrives here, so leading zeros take
  // no littlenum.
  if (carry && *used < SIZE_OF_LARGE_NUMBER) generic_bignum[(*used)++] = static_cast<LITTLENUM_TYPE>(carry);
}

// Big integer in generic_bignum: a 32-bit constant when it fits in two littlenums.
void finish_bignum(expression *e, int used) {
  // Leading zeros are trimmed first, so a long spelling of a small number, such as 0x0000000012,
  // still becomes the plain constant 0x12.
  used = bignum_length(used);
  if (used <= 2) {
    valueT v = generic_bignum[0] | (used > 1 ? static_cast<valueT>(generic_bignum[1]) << 16 : 0);
    set_constant(e, static_cast<offsetT>(v));
    return;
  }
  e->X_op = O_big;
  // 0x123456789 is stored as 0x6789, 0x2345, 1 and gives the count 3.
  e->X_add_number = used;
  e->X_add_symbol = nullptr;
  e->X_op_symbol = nullptr;
}

// "0x" words separated by '_', most significant first, exactly four of at most 8 digits.
void underscore_bignum(char *start, expression *e) {
  char *p = start;
  valueT words[8];
  int nwords = 0;
  bool too_long = false;
  for (;;) {
    int ndigits = 0;
    valueT w = 0;
    while (digit_value(*p) < 16) {
      w = (w << 4) | static_cast<valueT>(digit_value(*p));
      ++ndigits;
      ++p;
    }
    if (ndigits > 8) too_long = true;
    // Words past the eighth are counted but not stored, which keeps the array in bounds until the
    // count is checked below.
    if (nwords < 8) words[nwords] = w;
    ++nwords;
    if (*p != '_') break;
    ++p;
  }
  // Moved before the checks, so that after an error parsing resumes behind the whole number.
  input_line_pointer = p;
  if (too_long) {
    yomp_bad("An bignum with underscores may not have more than 8 hex digits in any word.");
    set_constant(e, 0);
    return;
  }
  if (nwords != 4) {
    yomp_bad("A bignum with underscores must have exactly 4 words.");
    set_constant(e, 0);
    return;
  }
  std::memset(generic_bignum, 0, sizeof generic_bignum);
  // The words were read most significant first and are stored in reverse: 0x1_2_3_4 gives the
  // littlenums 4,0,3,0,2,0,1,0, which finish_bignum trims to seven.
  for (int i = 0; i < 4; ++i) {
    valueT w = words[3 - i];
    generic_bignum[2 * i] = static_cast<LITTLENUM_TYPE>(w & LITTLENUM_MASK);
    generic_bignum[2 * i + 1] = static_cast<LITTLENUM_TYPE>(w >> 16);
  }
  finish_bignum(e, 8);
}

// A number in `radix` at input_line_pointer, with the local-label suffixes b, f and $.
void integer_constant(unsigned radix, expression *e) {
  char *start = input_line_pointer;
  // The digit count, leading zeros included, from which the number is read again as a bignum.
  int limit = radix == 2 ? 33 : radix == 8 ? 12 : radix == 10 ? 11 : 9;
  valueT number = 0;
  int ndigits = 0;
  char *p = start;
  // The sum is unsigned, so a long number wraps harmlessly here before the bignum pass replaces
  // it. In radix 16 the letters b and f are digits, so this loop swallows them and they never act
  // as label suffixes.
  for (int d; (d = digit_value(*p)) < static_cast<int>(radix); ++p) {
    number = number * radix + static_cast<valueT>(d);
    ++ndigits;
  }
  if (radix == 16 && *p == '_') {
    underscore_bignum(start, e);
    return;
  }
  if (ndigits >= limit) {
    std::memset(generic_bignum, 0, sizeof generic_bignum);
    int used = 0;
    // The digits are read a second time from start. If all are zero, used stays 0 and is passed as
    // 1, which reads the cleared first littlenum.
    for (char *q = start; q < p; ++q) bignum_multiply_add(&used, radix, static_cast<unsigned>(digit_value(*q)));
    input_line_pointer = p;
    finish_bignum(e, used > 0 ? used : 1);
    return;
  }
  input_line_pointer = p;
  long label = static_cast<long>(number);
  switch (*p) {
    case 'b': {
      ++input_line_pointer;
      // Instance 0 is the latest definition of the numbered label. A backward reference must find
      // it already defined; otherwise 0 is used after the message.
      symbol_entry *s = symbol_find(fb_label_name(label, 0));
      if (s && S_IS_DEFINED(s)) {
        set_symbol(e, s);
      } else {
        yomp_bad("backw. ref to unknown label \"%d:\", 0 assumed.", static_cast<int>(label));
        set_constant(e, 0);
      }
      return;
    }
    case 'f':
      ++input_line_pointer;
      // Instance 1 is the next definition still to come, so the symbol is created now if nothing
      // has referred to it yet.
      set_symbol(e, symbol_find_or_make(fb_label_name(label, 1)));
      return;
    case '$':
      ++input_line_pointer;
      // A dollar label already defined is meant itself (instance 0); otherwise the reference goes
      // to its next definition.
      set_symbol(e, symbol_find_or_make(dollar_label_name(label, dollar_label_defined(label) ? 0 : 1)));
      return;
    default:
      set_constant(e, static_cast<offsetT>(number));
      return;
  }
}

// Clears the fields that the kind does not use, by falling from the emptiest kinds to those that
// keep a symbol. A new kind must be placed where its fields survive.
void clean_up_expression(expression *e) {
  switch (e->X_op) {
    case O_illegal:
    case O_absent:
      e->X_add_number = 0;
      [[fallthrough]];
    case O_big:
    case O_constant:
    case O_register:
      e->X_add_symbol = nullptr;
      [[fallthrough]];
    case O_symbol:
    case O_symbol_rva:
    case O_uminus:
    case O_bit_not:
    case O_logical_not:
      e->X_op_symbol = nullptr;
      break;
    case O_subtract:
      // A subtraction gets here from a form such as +(a-b), since a bare bracket returns from
      // operand_inner early. It folds when both sides are one symbol, or have equal values in one
      // frag of an ordinary section.
      if (e->X_op_symbol == e->X_add_symbol ||
          (e->X_op_symbol->sy_frag == e->X_add_symbol->sy_frag &&
           section_is_ordinary(S_GET_SEGMENT(e->X_add_symbol)) &&
           S_GET_VALUE(e->X_op_symbol) == S_GET_VALUE(e->X_add_symbol))) {
        valueT diff = S_GET_VALUE(e->X_add_symbol) - S_GET_VALUE(e->X_op_symbol);
        e->X_op = O_constant;
        e->X_add_symbol = nullptr;
        e->X_op_symbol = nullptr;
        e->X_add_number = static_cast<offsetT>(static_cast<valueT>(e->X_add_number) + diff);
      }
      break;
    case O_multiply: case O_divide: case O_modulus: case O_left_shift: case O_right_shift:
    case O_bit_inclusive_or: case O_bit_or_not: case O_bit_exclusive_or: case O_bit_and:
    case O_add: case O_eq: case O_ne: case O_lt: case O_le: case O_ge: case O_gt:
    case O_logical_and: case O_logical_or: case O_max:
      break;
  }
}

// The operator at input_line_pointer and its length; O_illegal when there is none.
expr_op read_operator(int *length) {
  // Only looks: the caller adds *length once it accepts the operator. Two-character forms are
  // tried before their one-character prefixes.
  const char *p = input_line_pointer;
  *length = 1;
  switch (p[0]) {
    case '*': return O_multiply;
    case '/': return O_divide;
    case '%': return O_modulus;
    case '^': return O_bit_exclusive_or;
    case '+': return O_add;
    case '-': return O_subtract;
    case '<':
      if (p[1] == '<') { *length = 2; return O_left_shift; }
      if (p[1] == '>') { *length = 2; return O_ne; }
      if (p[1] == '=') { *length = 2; return O_le; }
      return O_lt;
    case '>':
      if (p[1] == '>') { *length = 2; return O_right_shift; }
      if (p[1] == '=') { *length = 2; return O_ge; }
      return O_gt;
    // A single '=' is no operator and ends the expression.
    case '=':
      if (p[1] == '=') { *length = 2; return O_eq; }
      return O_illegal;
    // Here '!' between operands is or-not and '!!' is exclusive or; inequality is spelled '<>'.
    case '!':
      if (p[1] == '!') { *length = 2; return O_bit_exclusive_or; }
      return O_bit_or_not;
    case '|':
      if (p[1] == '|') { *length = 2; return O_logical_or; }
      return O_bit_inclusive_or;
    case '&':
      if (p[1] == '&') { *length = 2; return O_logical_and; }
      return O_bit_and;
    default:
      return O_illegal;
  }
}

// A plain symbol's section, the register section, else absolute (expression symbols
// made for operators are absolute or in the expression section anyway).
segT section_of(const expression *e) {
  if (e->X_op == O_symbol) return S_GET_SEGMENT(e->X_add_symbol);
  if (e->X_op == O_register) return reg_section;
  return absolute_section;
}

}  // namespace

offsetT expr_fold_binary(expr_op op, offsetT left, offsetT right, bool right_shift_arith) {
  // Unsigned copies make multiply, add, subtract and left shift wrap instead of overflowing, which
  // is undefined for signed values.
  valueT l = static_cast<valueT>(left), r = static_cast<valueT>(right);
  switch (op) {
    case O_multiply: return static_cast<offsetT>(l * r);
    case O_divide:
    case O_modulus: {
      // A zero divisor counts as 1, so nothing traps: the quotient is the left side and the
      // remainder 0. expr warns before it calls; this function is silent.
      if (right == 0) r = 1;
      // INT_MIN / -1 overflows in C++: its quotient wraps to INT_MIN, its remainder is 0.
      if (left == INT32_MIN && static_cast<offsetT>(r) == -1)
        return op == O_divide ? INT32_MIN : 0;
      offsetT rs = static_cast<offsetT>(r);
      return op == O_divide ? left / rs : left % rs;
    }
    // Only the low five bits of the count are used, as a shift by 32 or more is undefined in C++;
    // a count of 33 shifts by 1.
    case O_left_shift: return static_cast<offsetT>(l << (r & 31));
    case O_right_shift:
      if (right_shift_arith) {
        unsigned n = r & 31;
        valueT v = l >> n;
        // Fills the vacated bits with the sign: 0x80000000 >> 4 gives 0x08000000, or-ed with
        // 0xF0000000 to 0xF8000000.
        if (n && (l & 0x80000000u)) v |= ~(~valueT{0} >> n);
        return static_cast<offsetT>(v);
      }
      return static_cast<offsetT>(l >> (r & 31));
    case O_bit_inclusive_or: return static_cast<offsetT>(l | r);
    case O_bit_or_not: return static_cast<offsetT>(l | ~r);
    case O_bit_exclusive_or: return static_cast<offsetT>(l ^ r);
    case O_bit_and: return static_cast<offsetT>(l & r);
    case O_add: return static_cast<offsetT>(l + r);
    case O_subtract: return static_cast<offsetT>(l - r);
    // Comparisons are signed and give -1, all bits set, for true; the logical operators below give
    // 1.
    case O_eq: return left == right ? -1 : 0;
    case O_ne: return left != right ? -1 : 0;
    case O_lt: return left < right ? -1 : 0;
    case O_le: return left <= right ? -1 : 0;
    case O_ge: return left >= right ? -1 : 0;
    case O_gt: return left > right ? -1 : 0;
    case O_logical_and: return left && right;
    case O_logical_or: return left || right;
    case O_illegal: case O_absent: case O_constant: case O_symbol: case O_symbol_rva:
    case O_register: case O_big: case O_uminus: case O_bit_not: case O_logical_not:
    case O_max:
      break;
  }
  // Unary and leaf kinds end here, so callers must pass binary operators only.
  yomp_abort("expr.cpp", __LINE__, __func__);
}

void expr_begin() {}

char get_symbol_end() {
  // If the first character cannot begin a name, the name is empty and the NUL goes over that very
  // character. Until the caller restores it, the input line is cut at this place.
  char c = *input_line_pointer++;
  if (is_name_beginner(c) || c == '\001') {
    do c = *input_line_pointer++;
    while (is_part_of_name(c) || c == '\001');
  }
  *--input_line_pointer = 0;
  return c;
}

symbol_entry *make_expr_symbol(const expression *e) {
  // No symbol is made and no position recorded in this case; the caller gets the shared symbol
  // itself and must not change it as if it were a private copy.
  if (e->X_op == O_symbol && e->X_add_number == 0) return e->X_add_symbol;
  symbol_entry *s = symbol_create(fake_label, e->X_op == O_constant ? absolute_section : expr_section,
                                  0, &zero_address_frag);
  // The expression is copied, so the caller may overwrite *e afterwards, as the unary and general
  // binary cases do.
  s->sy_value = *e;
  // A constant needs nothing from later passes, so it is resolved at once.
  if (e->X_op == O_constant) resolve_symbol_value(s, 1);
  expr_symbol_remember(s);
  return s;
}

void expr_symbol_remember(symbol_entry *sym) {
  auto *n = util::obstack_new<expr_symbol_line>(&notes);
  n->sym = sym;
  yomp_where(&n->file, &n->line);
  unsigned b = line_bucket(sym);
  // The newest entry comes first, so a symbol remembered twice is reported at its latest position.
  n->next = expr_symbol_lines[b];
  expr_symbol_lines[b] = n;
}

bool expr_symbol_where(symbol_entry *sym, const char **file, unsigned *line) {
  for (expr_symbol_line *n = expr_symbol_lines[line_bucket(sym)]; n; n = n->next) {
    if (n->sym == sym) {
      *file = n->file;
      *line = n->line;
      return true;
    }
  }
  // *file and *line are left untouched here.
  return false;
}

symbol_entry *expr_build_uconstant(offsetT value) {
  expression e = {};
  e.X_op = O_constant;
  e.X_add_number = value;
  e.X_unsigned = 1;
  return make_expr_symbol(&e);
}

symbol_entry *expr_build_unary(expr_op op, symbol_entry *s) {
  expression e = {};
  e.X_op = op;
  e.X_add_symbol = s;
  return make_expr_symbol(&e);
}

symbol_entry *expr_build_binary(expr_op op, symbol_entry *s1, symbol_entry *s2) {
  expression e = {};
  e.X_op = op;
  e.X_add_symbol = s1;
  e.X_op_symbol = s2;
  return make_expr_symbol(&e);
}

namespace {

// Operands nest through brackets and unary operators by recursion; a source that nests
// deeper than this is refused rather than running out of stack.
constexpr int max_operand_depth = 2000;
// Counts the operand calls now active; brackets add to it through expr, and unary operators
// directly.
int operand_depth;
bool nest_refused;  // the brackets left open by a refused nest are not reported again

segT operand_inner(expression *e);

}  // namespace

// Guards the recursion and leaves the parsing to operand_inner. Every call that gets past the
// limit check must lower the depth again on return.
segT operand(expression *e) {
  if (operand_depth >= max_operand_depth) {
    yomp_bad("expression nested too deeply");
    // The enclosing brackets will all find their closing character missing; this flag keeps them
    // from adding a message each.
    nest_refused = true;
    set_constant(e, 0);
    e->X_unsigned = 1;
    // Skip to the end of the statement so that nothing of the nest is parsed again.
    while (!is_end_of_statement_char(*input_line_pointer)) ++input_line_pointer;
    return absolute_section;
  }
  ++operand_depth;
  segT seg = operand_inner(e);
  // Cleared only when the outermost operand returns, so the next expression reports missing
  // brackets again.
  if (--operand_depth == 0) nest_refused = false;
  return seg;
}

namespace {

segT operand_inner(expression *e) {
  // X_op is not preset: each case below has to set it before clean_up_expression reads it.
  e->X_unsigned = 1;
  e->X_add_symbol = nullptr;
  e->X_op_symbol = nullptr;
  e->X_add_number = 0;
  skip_one_blank();
  char c = *input_line_pointer++;

  switch (c) {
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      --input_line_pointer;
      integer_constant(10, e);
      break;

    case '0': {
      char c2 = *input_line_pointer;
      switch (c2) {
        case 'x':
        case 'X':
          ++input_line_pointer;
          integer_constant(16, e);
          break;
        case 'b':
          // "0b1" is a binary number, but "0b" without a digit is a backward reference to label 0,
          // so the pointer goes back to the 0. "0B" is always binary.
          if (is_digit(input_line_pointer[1])) {
            ++input_line_pointer;
            integer_constant(2, e);
          } else {
            --input_line_pointer;
            integer_constant(10, e);
          }
          break;
        case 'B':
          ++input_line_pointer;
          integer_constant(2, e);
          break;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
          // The first 0 is already consumed, so "017" reads "17" in radix 8 and gives 15.
          integer_constant(8, e);
          break;
        case '$':
          // Starts on the '$' itself: no digits are read, the number stays 0 and the suffix
          // selects dollar label 0.
          integer_constant(10, e);
          break;
        case 'f': {
          // "0f" at the end of a statement can only be a forward reference to label 0.
          char after = input_line_pointer[1];
          if (after == 0 || is_end_of_statement_char(after)) {
            --input_line_pointer;
            integer_constant(10, e);
            break;
          }
          // A label reference unless a floating-point literal follows.
          char *cp = input_line_pointer + 1;
          int r = atof_generic(&cp, ".", "eE", &generic_floating_point_number);
          if (r != 0 && r != ERROR_EXPONENT_OVERFLOW)
            yomp_fatal("expr.c(operand): bad atof_generic return val %d", r);
          // The trial parse ran on a copy of the pointer. If it stopped before an f or b, as in
          // "0f-1f", the digits belong to another label and this is label 0; otherwise the literal
          // is parsed again, this time for good.
          if (*cp == 'f' || *cp == 'b') {
            --input_line_pointer;
            integer_constant(10, e);
          } else {
            ++input_line_pointer;
            floating_constant(e, 'f');
          }
          break;
        }
        case 'd': case 'D': case 'e': case 'E': case 'F': case 'g': case 'G': case 'r':
          ++input_line_pointer;
          floating_constant(e, c2);
          break;
        default:
          // The test for NUL is needed because strchr also finds the terminator of flt_chars.
          if (c2 && std::strchr(flt_chars, c2)) {
            ++input_line_pointer;
            floating_constant(e, c2);
          } else {
            set_constant(e, 0);
          }
          break;
      }
      break;
    }

    case '(':
    case '[': {
      // Rank 0 starts precedence afresh inside the brackets.
      segT seg = expr(0, e);
      char want = c == '(' ? ')' : ']';
      if (*input_line_pointer != want) {
        if (!nest_refused) yomp_bad("Missing ')' assumed");
      }
      else
        ++input_line_pointer;
      skip_one_blank();
      // Returns past the common exit: expr has already marked the symbol used, and its section
      // could not be rebuilt by section_of for an operator tree.
      return seg;
    }

    case '\'':
      // The byte is taken as signed, so 0xFF gives -1. No closing quote is read, and a NUL is not
      // stepped over.
      set_constant(e, static_cast<signed char>(*input_line_pointer));
      if (*input_line_pointer) ++input_line_pointer;
      break;

    case '+':
      operand(e);
      break;

    case '-':
    case '~':
    case '!':
      // Calling operand rather than expr is what binds unary operators tightest: -a+b is (-a)+b.
      operand(e);
      if (e->X_op == O_constant) {
        switch (c) {
          case '-':
            // Negating in unsigned arithmetic leaves INT_MIN as it is instead of overflowing.
            e->X_add_number = static_cast<offsetT>(0u - static_cast<valueT>(e->X_add_number));
            e->X_unsigned = 0;
            break;
          case '~':
            e->X_add_number = ~e->X_add_number;
            break;
          default:
            e->X_add_number = !e->X_add_number;
            break;
        }
      } else if (e->X_op == O_illegal || e->X_op == O_absent) {
        yomp_warn("Unary operator %c ignored because bad operand follows", c);
      } else {
        // The operand must be wrapped before the fields of *e are reused: for -(a+4) the new
        // symbol keeps a+4 and *e becomes its negation.
        e->X_add_symbol = make_expr_symbol(e);
        e->X_op = c == '-' ? O_uminus : c == '~' ? O_bit_not : O_logical_not;
        e->X_add_number = 0;
        e->X_op_symbol = nullptr;
      }
      break;

    case '.':
      if (!is_part_of_name(*input_line_pointer)) {
        if (now_seg == absolute_section) {
          set_constant(e, static_cast<offsetT>(abs_section_offset));
        } else {
          // A symbol tied to the current frag and offset stands for '.', so it keeps its place if
          // earlier frags change size.
          set_symbol(e, symbol_new(fake_label, now_seg, frag_now_fix(), frag_now));
        }
        break;
      }
      {
        bool start = strncasecmp(input_line_pointer, "startof.", 8) == 0;
        bool size = !start && strncasecmp(input_line_pointer, "sizeof.", 7) == 0;
        // Something like ".sizeof.x" is an ordinary name; only the exact word followed by a
        // non-name character is special.
        if (!(start || size) || is_part_of_name(input_line_pointer[start ? 8 : 7])) goto plain_name;
        input_line_pointer += start ? 8 : 7;
        if (*input_line_pointer != '(') {
          yomp_bad("syntax error in .startof. or .sizeof.");
          set_constant(e, 0);
          break;
        }
        ++input_line_pointer;
        char *name = input_line_pointer;
        char end = get_symbol_end();
        size_t len = std::strlen(name);
        // Room for the longer prefix of 9 characters and the NUL. ".sizeof.(.text)" yields the
        // name ".sizeof..text".
        char *buf = static_cast<char *>(util::obstack_alloc(&notes, len + 10));
        std::memcpy(buf, start ? ".startof." : ".sizeof.", start ? 9 : 8);
        std::memcpy(buf + (start ? 9 : 8), name, len + 1);
        *input_line_pointer = end;
        symbol_entry *s = symbol_find(buf);
        if (!s) {
          s = symbol_make(buf);
          symbol_table_insert(s);
        }
        set_symbol(e, s);
        skip_one_blank();
        if (*input_line_pointer != ')')
          yomp_bad("syntax error in .startof. or .sizeof.");
        else
          ++input_line_pointer;
        break;
      }

    plain_name:
    default:
      if (c == ',' || c == 0 || is_end_of_statement_char(c)) {
        // The terminator is put back for the caller, which still has to see it.
        --input_line_pointer;
        e->X_op = O_absent;
        break;
      }
      if (is_name_beginner(c) || c == '\001') {
        --input_line_pointer;
        char *name = input_line_pointer;
        char end = get_symbol_end();
        // Looked up while the NUL still ends the name within the input line.
        symbol_entry *s = symbol_find_or_make(name);
        *input_line_pointer = end;
        segT seg = S_GET_SEGMENT(s);
        if (seg == absolute_section) {
          // An absolute symbol is replaced by its present value, so giving it another value later
          // does not change this expression.
          set_constant(e, static_cast<offsetT>(S_GET_VALUE(s)));
        } else if (seg == reg_section) {
          set_constant(e, static_cast<offsetT>(S_GET_VALUE(s)));
          e->X_op = O_register;
        } else {
          set_symbol(e, s);
        }
        break;
      }
      yomp_bad("Bad expression");
      set_constant(e, 0);
      break;
  }

  clean_up_expression(e);
  skip_one_blank();
  if (e->X_add_symbol) e->X_add_symbol->sy_used = 1;
  return section_of(e);
}

}  // namespace

offsetT get_single_number() {
  expression e;
  operand(&e);
  // The kind is not looked at: a register yields its number and an O_big its count or negated
  // letter.
  return e.X_add_number;
}

// Recurring with the operator's own rank groups equals to the left: in 10-4-3 the inner call stops
// at the second '-', giving 6, then 3. In 2+3*4 it takes 3*4 first, as 7 is above 4.
segT expr(int rank, expression *result) {
  segT retval = operand(result);
  int length;
  expr_op op_left = read_operator(&length);
  while (op_left != O_illegal && op_rank[op_left] > rank) {
    input_line_pointer += length;
    expression right;
    segT rightseg = expr(op_rank[op_left], &right);
    if (right.X_op == O_absent) {
      yomp_warn("missing operand; zero assumed");
      set_constant(&right, 0);
      right.X_unsigned = 1;
    }

    // A neutral left side takes over the right side's section. Two different ordinary sections are
    // reported except in a subtraction, but the combination is still built.
    if (retval != rightseg) {
      if (retval == undefined_section) {
        if (section_is_ordinary(rightseg)) retval = rightseg;
      } else if (retval == absolute_section || retval == reg_section || retval == expr_section) {
        retval = rightseg;
      } else if (section_is_ordinary(rightseg) && op_left != O_subtract) {
        yomp_bad("operation combines symbols in different segments");
      }
    }

    // Also sets length for the next round; the pointer itself moves only once the loop accepts the
    // operator.
    expr_op op_right = read_operator(&length);

    // A bignum or float can stand only alone: with any operator it counts as 0.
    if (result->X_op == O_big) {
      yomp_warn("left operand is a %s; integer 0 assumed",
                result->X_add_number > 0 ? "bignum" : "float");
      set_constant(result, 0);
    }
    if (right.X_op == O_big) {
      yomp_warn("right operand is a %s; integer 0 assumed",
                right.X_add_number > 0 ? "bignum" : "float");
      set_constant(&right, 0);
    }

    if (op_left == O_add && right.X_op == O_constant) {
      // Works for any left kind, because X_add_number is an addend of the whole expression:
      // (a+4)+8 becomes a+12.
      result->X_add_number = expr_fold_binary(O_add, result->X_add_number, right.X_add_number, false);
    } else if (op_left == O_subtract && right.X_op == O_symbol && result->X_op == O_symbol &&
               result->X_add_symbol->sy_frag == right.X_add_symbol->sy_frag &&
               section_is_ordinary(S_GET_SEGMENT(right.X_add_symbol))) {
      // Within one frag the distance is already fixed. With a at 16 and b at 6, (a+8)-(b+4) gives
      // 8 - 4 + 16 - 6 = 14.
      valueT v = static_cast<valueT>(result->X_add_number) - static_cast<valueT>(right.X_add_number) +
                 S_GET_VALUE(result->X_add_symbol) - S_GET_VALUE(right.X_add_symbol);
      set_constant(result, static_cast<offsetT>(v));
    } else if (op_left == O_subtract && right.X_op == O_constant) {
      result->X_add_number = expr_fold_binary(O_subtract, result->X_add_number, right.X_add_number, false);
    } else if (op_left == O_add && result->X_op == O_constant) {
      // Saved first, since copying the right side over the result destroys it: 4+a becomes a+4.
      offsetT n = result->X_add_number;
      *result = right;
      result->X_add_number = expr_fold_binary(O_add, n, right.X_add_number, false);
      retval = rightseg;
    } else if (result->X_op == O_constant && right.X_op == O_constant) {
      if ((op_left == O_divide || op_left == O_modulus) && right.X_add_number == 0) {
        yomp_warn("division by zero");
        right.X_add_number = 1;
      }
      // The final false makes '>>' a logical shift at this stage: -16 >> 28 gives 15.
      result->X_add_number = expr_fold_binary(op_left, result->X_add_number, right.X_add_number, false);
      result->X_unsigned = result->X_unsigned & right.X_unsigned;
    } else if (result->X_op == O_symbol && right.X_op == O_symbol &&
               (op_left == O_add || op_left == O_subtract ||
                (result->X_add_number == 0 && right.X_add_number == 0))) {
      // Addends can stay outside the node only for add and subtract: (a+4)-(b+1) becomes a-b with
      // 3 added. Other operators come here only when both addends are 0.
      result->X_op = op_left;
      result->X_op_symbol = right.X_add_symbol;
      if (op_left == O_add || op_left == O_subtract)
        result->X_add_number = expr_fold_binary(op_left, result->X_add_number, right.X_add_number, false);
    } else {
      // Both sides are wrapped before *result is reused. In (a+4)*3 the left symbol holds a+4 and
      // the right one 3, so the addend must be 0 afterwards.
      symbol_entry *l = make_expr_symbol(result);
      symbol_entry *r = make_expr_symbol(&right);
      result->X_op = op_left;
      result->X_add_symbol = l;
      result->X_op_symbol = r;
      result->X_add_number = 0;
      result->X_unsigned = 1;
    }
    op_left = op_right;
  }

  if (result->X_add_symbol) result->X_add_symbol->sy_used = 1;
  // A constant is absolute whatever it came from, such as the difference of two labels in one
  // ordinary section.
  return result->X_op == O_constant ? absolute_section : retval;
}
