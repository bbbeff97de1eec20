// The script scanner. Each mode has its own name characters, keywords and
// number forms; at every position all rules of the mode are tried and the
// longest match wins, the earlier rule on a tie. Inputs (script files and
// strings) stack up to ten deep; modes stack up to twenty deep.

#include "linker/veklex.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linker/vek.h"
#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/vekmisc.h"
#include "utility/xmalloc.h"

unsigned int lineno = 1;
const char *vekfile_input_filename;
bool vekfile_assumed_script;
const char *lex_string;
vek_yystype yylval;

namespace {

// A file is read in blocks as the scanner looks ahead, and the text already
// scanned is dropped when more is read, so an endless input such as a device
// is never held whole.
struct lex_input {
  char *buf;          // owned
  std::size_t len;
  std::size_t pos;
  bool is_file;
  FILE *file;         // open until the input ends; null for a string
  std::size_t cap;
  bool at_eof;
};

lex_input current_input;
bool have_input;

// The include stack: the input that was current before each push, the name
// of the pushed input, the line to resume at, and whether the push was an
// MRI INCLUDE (the mode after it stays mri).
lex_input include_stack[lex_include_stack_size];
const char *file_name_stack[lex_include_stack_size];
unsigned int lineno_stack[lex_include_stack_size];
bool mri_include_stack[lex_include_stack_size];
int include_stack_ptr;

lex_mode mode = lex_initial;
lex_mode state_stack[lex_state_stack_size];
int state_stack_p;

void push_mode(lex_mode m) {
  if (state_stack_p >= lex_state_stack_size)
    einfo("%F%P: script modes nested too deeply\n");
  state_stack[state_stack_p++] = mode;
  mode = m;
}

constexpr std::size_t read_block = 16384;

// Reads more of a file input until position `at` is held or the file ends.
// Only called between tokens' scans, never while a pointer into the buffer is kept.
void fill_to(std::size_t at) {
  lex_input &in = current_input;
  if (in.pos > 0) {
    std::memmove(in.buf, in.buf + in.pos, in.len - in.pos);
    in.len -= in.pos;
    at -= in.pos;
    in.pos = 0;
  }
  while (!in.at_eof && at >= in.len) {
    if (in.cap - in.len < read_block) {
      in.cap = in.cap < read_block ? 2 * read_block : in.cap * 2;
      in.buf = static_cast<char *>(xrealloc(in.buf, in.cap + 2));
    }
    ssize_t got = read(fileno(in.file), in.buf + in.len, read_block);
    if (got < 0) {
      if (errno == EINTR) continue;
      einfo("%F%P: read in flex scanner failed\n");
    }
    if (got == 0) in.at_eof = true;
    in.len += std::size_t(got > 0 ? got : 0);
  }
}

int peek(std::size_t k) {
  if (!have_input) return -1;
  std::size_t at = current_input.pos + k;
  if (at >= current_input.len) {
    if (current_input.file == nullptr || current_input.at_eof) return -1;
    fill_to(at);
    at = current_input.pos + k;
    if (at >= current_input.len) return -1;
  }
  return static_cast<unsigned char>(current_input.buf[at]);
}

const char *here() { return current_input.buf + current_input.pos; }

bool in_range(int c, char lo, char hi) { return c >= lo && c <= hi; }
bool is_alpha(int c) { return in_range(c, 'a', 'z') || in_range(c, 'A', 'Z'); }
bool is_digit(int c) { return in_range(c, '0', '9'); }
bool is_hex(int c) { return is_digit(c) || in_range(c, 'a', 'f') || in_range(c, 'A', 'F'); }
bool one_of(int c, const char *set) { return c > 0 && std::strchr(set, c) != nullptr; }

enum name_set : int {
  names_script,
  names_expression,
  names_defsym,
  names_mri,
  names_version_tag,
  names_version_pattern,
};

bool name_first(name_set set, int c) {
  switch (set) {
    case names_script:
      return is_alpha(c) || is_digit(c) || one_of(c, "$*+,-./:=?[\\]_~");
    case names_expression:
    case names_defsym:
    case names_mri:
      return is_alpha(c) || one_of(c, "$./\\_~");
    case names_version_tag:
      return is_alpha(c) || one_of(c, "$._");
    case names_version_pattern:
      return is_alpha(c) || one_of(c, "$*.?_");
  }
  return false;
}

bool name_further(name_set set, int c) {
  switch (set) {
    case names_script:
      return name_first(set, c);
    case names_expression:
      return is_alpha(c) || is_digit(c) || one_of(c, "$+,-./:=[\\]_~");
    case names_defsym:
      return is_alpha(c) || is_digit(c) || one_of(c, "$./\\_~");
    case names_mri:
      return is_alpha(c) || is_digit(c) || one_of(c, "$+-./:[\\]_~");
    case names_version_tag:
      return is_alpha(c) || is_digit(c) || one_of(c, "._");
    case names_version_pattern:
      return is_alpha(c) || is_digit(c) || one_of(c, "*?_");
  }
  return false;
}

std::size_t name_length(name_set set, std::size_t start) {
  if (!name_first(set, peek(start))) return 0;
  std::size_t n = start + 1;
  while (name_further(set, peek(n))) ++n;
  return n - start;
}

// Keywords: text, token, and the modes (bit per lex_mode) that know them.
struct keyword_row {
  const char *text;
  int token;
  unsigned modes;
};

constexpr unsigned m_script = 1u << lex_script;
constexpr unsigned m_expr = 1u << lex_expression;
constexpr unsigned m_both = 1u << lex_both;
constexpr unsigned kw_script = m_script | m_both;
constexpr unsigned kw_any = m_script | m_expr | m_both;
constexpr unsigned kw_expr = m_expr | m_both;

constexpr keyword_row keywords[] = {
    {"MEMORY", MEMORY, kw_script},
    {"ORIGIN", ORIGIN, kw_script},
    {"VERSION", VERSIONK, kw_script},
    {"BLOCK", BLOCK, kw_any},
    {"BIND", BIND, kw_any},
    {"LENGTH", LENGTH, kw_script},
    {"ALIGN", ALIGN_K, kw_any},
    {"ADDR", ADDR, kw_any},
    {"LOADADDR", LOADADDR, kw_any},
    {"MAX", MAX_K, kw_expr},
    {"MIN", MIN_K, kw_expr},
    {"ENTRY", ENTRY, kw_script},
    {"NEXT", NEXT, kw_any},
    {"sizeof_headers", SIZEOF_HEADERS, kw_any},
    {"SIZEOF_HEADERS", SIZEOF_HEADERS, kw_any},
    {"MAP", MAP, kw_script},
    {"SIZEOF", SIZEOF, kw_any},
    {"TARGET", TARGET_K, kw_script},
    {"SEARCH_DIR", SEARCH_DIR, kw_script},
    {"OUTPUT", OUTPUT, kw_script},
    {"INPUT", INPUT, kw_script},
    {"GROUP", GROUP, kw_any},
    {"DEFINED", DEFINED, kw_any},
    {"CREATE_OBJECT_SYMBOLS", CREATE_OBJECT_SYMBOLS, kw_script},
    {"CONSTRUCTORS", CONSTRUCTORS, kw_script},
    {"FORCE_COMMON_ALLOCATION", FORCE_COMMON_ALLOCATION, kw_script},
    {"SECTIONS", SECTIONS, kw_script},
    {"FILL", FILL, kw_script},
    {"STARTUP", STARTUP, kw_script},
    {"OUTPUT_FORMAT", OUTPUT_FORMAT, kw_script},
    {"OUTPUT_ARCH", OUTPUT_ARCH, kw_script},
    {"HLL", HLL, kw_script},
    {"SYSLIB", SYSLIB, kw_script},
    {"FLOAT", FLOAT, kw_script},
    {"QUAD", QUAD, kw_script},
    {"SQUAD", SQUAD, kw_script},
    {"LONG", LONG, kw_script},
    {"SHORT", SHORT, kw_script},
    {"BYTE", BYTE, kw_script},
    {"NOFLOAT", NOFLOAT, kw_script},
    {"NOCROSSREFS", NOCROSSREFS, kw_any},
    {"OVERLAY", OVERLAY, kw_any},
    {"NOLOAD", NOLOAD, kw_any},
    {"DSECT", DSECT, kw_any},
    {"COPY", COPY, kw_any},
    {"INFO", INFO, kw_any},
    {"INCLUDE", INCLUDE, kw_script},
    {"PHDRS", PHDRS, kw_script},
    {"AT", AT, kw_any},
    {"PROVIDE", PROVIDE, kw_any},
    {"o", ORIGIN, kw_script},
    {"org", ORIGIN, kw_script},
    {"l", LENGTH, kw_script},
    {"len", LENGTH, kw_script},
};

// MRI keywords, each in all capitals or all small letters.
struct mri_keyword_row {
  const char *upper;
  const char *lower;
  int token;
};

constexpr mri_keyword_row mri_keywords[] = {
    {"END", "end", ENDWORD},         {"ALIGNMOD", "alignmod", ALIGNMOD},
    {"ALIGN", "align", ALIGN_K},     {"CHIP", "chip", CHIP},
    {"BASE", "base", BASE},          {"ALIAS", "alias", ALIAS},
    {"TRUNCATE", "truncate", TRUNCATE}, {"LOAD", "load", LOAD},
    {"PUBLIC", "public", PUBLIC},    {"ORDER", "order", ORDER},
    {"NAME", "name", NAMEWORD},      {"FORMAT", "format", FORMAT},
    {"CASE", "case", CASE},          {"EXTERN", "extern", EXTERN},
    {"START", "start", START},       {"LIST", "list", LIST},
    {"SECT", "sect", SECT},          {"ABSOLUTE", "absolute", ABSOLUTE},
    {"INCLUDE", "include", INCLUDE},
};

struct operator_row {
  const char *text;
  int token;
};

constexpr operator_row operators[] = {
    {"<<=", LSHIFTEQ}, {">>=", RSHIFTEQ}, {"||", OROR},   {"==", EQ},
    {"!=", NE},        {">=", GE},        {"<=", LE},     {"<<", LSHIFT},
    {">>", RSHIFT},    {"+=", PLUSEQ},    {"-=", MINUSEQ}, {"*=", MULTEQ},
    {"/=", DIVEQ},     {"&=", ANDEQ},     {"|=", OREQ},   {"&&", ANDAND},
};

bool starts_with(std::size_t start, const char *text) {
  for (std::size_t i = 0; text[i] != '\0'; ++i) {
    if (peek(start + i) != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

// A candidate token of the rule table.
struct match {
  int rule;          // lower wins a tie
  std::size_t len;
  int token;
  int base;          // numbers: how to read the text
};

void offer(match *best, int rule, std::size_t len, int token, int base = 0) {
  if (len == 0) return;
  if (len > best->len || (len == best->len && rule < best->rule)) *best = {rule, len, token, base};
}

// Rule 5: "$" or "0x" and hex digits, or decimal digits; then K or M.
std::size_t number_length() {
  std::size_t n = 0;
  if (peek(0) == '$' || (peek(0) == '0' && peek(1) == 'x')) {
    std::size_t p = peek(0) == '$' ? 1 : 2;
    std::size_t q = p;
    while (is_hex(peek(q))) ++q;
    if (q > p) n = q;
  }
  if (n == 0) {
    std::size_t q = 0;
    while (is_digit(peek(q))) ++q;
    n = q;
  }
  if (n == 0) return 0;
  if (one_of(peek(n), "KkMm")) ++n;
  return n;
}

// Rule 4: hex digits and one base letter; the longest such prefix.
std::size_t based_length() {
  std::size_t run = 0;
  while (is_hex(peek(run))) ++run;
  if (run == 0) return 0;
  if (one_of(peek(run), "HhXxOoBbDd")) return run + 1;
  for (std::size_t k = run - 1; k >= 1; --k) {
    if (one_of(peek(k), "BbDd")) return k + 1;
  }
  return 0;
}

int digit_value(int c) {
  if (is_digit(c)) return c - '0';
  if (in_range(c, 'a', 'z')) return c - 'a' + 10;
  if (in_range(c, 'A', 'Z')) return c - 'A' + 10;
  return 99;
}

// Reads digits of `base` from `text` and stops at the first other character.
uint32_t read_in_base(const char *text, std::size_t len, int base) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < len; ++i) {
    int d = digit_value(static_cast<unsigned char>(text[i]));
    if (d >= base) break;
    v = v * uint32_t(base) + uint32_t(d);
  }
  return v;
}

uint32_t number_value(const char *text, std::size_t len) {
  uint32_t scale = 1;
  if (len > 0 && one_of(text[len - 1], "KkMm")) {
    scale = one_of(text[len - 1], "Kk") ? 1024 : 1048576;
    --len;
  }
  uint32_t v;
  if (text[0] == '$')
    v = read_in_base(text + 1, len - 1, 16);
  else if (len > 1 && text[0] == '0' && text[1] == 'x')
    v = read_in_base(text + 2, len - 2, 16);
  else if (text[0] == '0')
    v = read_in_base(text, len, 8);
  else
    v = read_in_base(text, len, 10);
  return v * scale;
}

uint32_t based_value(const char *text, std::size_t len) {
  int base = 10;
  switch (text[len - 1]) {
    case 'H': case 'h': case 'X': case 'x': base = 16; break;
    case 'O': case 'o': base = 8; break;
    case 'B': case 'b': base = 2; break;
    default: base = 10; break;
  }
  return read_in_base(text, len - 1, base);
}

// Names live as long as the statements that keep them.
char *copy_text(const char *text, std::size_t len) {
  char *s = static_cast<char *>(stat_alloc(len + 1));
  std::memcpy(s, text, len);
  s[len] = '\0';
  return s;
}

void advance(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (current_input.buf[current_input.pos + i] == '\n') ++lineno;
  }
  current_input.pos += n;
}

void invalid_character(bool in_expression) {
  int c = peek(0);
  if (vekfile_assumed_script && current_input.is_file) {
    mox_set_error(mox_error_file_not_recognized);
    einfo("%F%s: file not recognized: %E\n",
          vekfile_input_filename != nullptr ? vekfile_input_filename : "");
  }
  char shown[8];
  bool plain = is_alpha(c) || is_digit(c) || c == ' ' || c == '\t' ||
               (c > 32 && c < 127 && one_of(c, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"));
  if (plain) {
    shown[0] = char(c);
    shown[1] = '\0';
  } else {
    std::snprintf(shown, sizeof shown, "\\%03o", unsigned(c) & 0xff);
  }
  einfo("%P:%S: ignoring invalid character `%s'%s\n", shown,
        in_expression ? " in expression" : " in script");
  current_input.pos += 1;
}

// The end of the current input: back to the input that pushed it.
int end_of_input() {
  if (have_input) {
    std::free(current_input.buf);
    if (current_input.file != nullptr) std::fclose(current_input.file);
    current_input = lex_input{};
    have_input = false;
  }
  if (include_stack_ptr == 0) return 0;
  --include_stack_ptr;
  lex_input saved = include_stack[include_stack_ptr];
  bool mri = mri_include_stack[include_stack_ptr];
  if (include_stack_ptr == 0) {
    // The outermost input ended; its last line stays current for messages.
    current_input = saved;
    have_input = saved.buf != nullptr || saved.file != nullptr;
    return 0;
  }
  // The including input goes on at the line where it pushed.
  lineno = lineno_stack[include_stack_ptr];
  current_input = saved;
  have_input = saved.buf != nullptr || saved.file != nullptr;
  vekfile_input_filename = file_name_stack[include_stack_ptr - 1];
  mode = mri ? lex_mri : lex_script;
  return END;
}

void push_input(lex_input in, const char *name, bool mri) {
  include_stack[include_stack_ptr] = current_input;
  file_name_stack[include_stack_ptr] = name;
  lineno_stack[include_stack_ptr] = lineno;
  mri_include_stack[include_stack_ptr] = mri;
  ++include_stack_ptr;
  current_input = in;
  have_input = true;
  lineno = 1;
}

int return_name(std::size_t start, std::size_t len, int token) {
  yylval.name = copy_text(here() + start, len);
  advance(start + len);
  return token;
}

int return_token(std::size_t len, int token) {
  yylval.integer = unsigned(token);
  yylval.token = token;
  advance(len);
  return token;
}

int scan_version() {
  int c = peek(0);
  if (c == ',' || c == ';' || c == ':') return return_token(1, c);
  if (c == '{') {
    if (mode == lex_version_start) {
      mode = lex_version_script;
    } else if (mode == lex_version_script) {
      mode = lex_version_node;
    } else {
      invalid_character(false);
      return -1;
    }
    return return_token(1, '{');
  }
  if (c == '}') {
    if (mode == lex_version_node) mode = lex_version_script;
    if (mode == lex_version_script) return return_token(1, '}');
    invalid_character(false);
    return -1;
  }
  if (mode == lex_version_script) {
    std::size_t n = name_length(names_version_tag, 0);
    if (n > 0) return return_name(0, n, VERS_TAG);
  } else if (mode == lex_version_node) {
    std::size_t n = name_length(names_version_pattern, 0);
    if (n == 6 && starts_with(0, "global")) return return_token(6, GLOBAL);
    if (n == 5 && starts_with(0, "local")) return return_token(5, LOCAL);
    if (n > 0) return return_name(0, n, VERS_IDENTIFIER);
  }
  invalid_character(false);
  return -1;
}

// One token of the script, expression, both, defsym and mri modes; -1
// when the text was skipped and scanning goes on.
int scan_general() {
  bool is_script = mode == lex_script;
  bool is_expr = mode == lex_expression;
  bool is_both = mode == lex_both;
  bool is_defsym = mode == lex_defsym;
  bool is_mri = mode == lex_mri;
  bool sxb = is_script || is_expr || is_both;
  int c = peek(0);

  // Rule 1: comments.
  if (sxb && c == '/' && peek(1) == '*') {
    advance(2);
    for (;;) {
      int d = peek(0);
      if (d < 0) einfo("%F%P: EOF in comment\n");
      if (d == '*' && peek(1) == '/') {
        advance(2);
        return -1;
      }
      advance(1);
    }
  }
  // Rule 11: strings.
  if (sxb && c == '"') {
    std::size_t n = 1;
    while (peek(n) >= 0 && peek(n) != '"') ++n;
    if (peek(n) == '"') {
      yylval.name = copy_text(here() + 1, n - 1);
      current_input.pos += n + 1;   // newlines inside a string are not counted
      return NAME;
    }
  }
  // Rules 8 (MRI line comments and line ends).
  if (is_mri) {
    if (c == '#') {
      std::size_t n = 0;
      while (peek(n) >= 0 && peek(n) != '\n') ++n;
      if (peek(n) == '\n') ++n;
      advance(n);
      return -1;
    }
    if (c == '\n') return return_token(1, NEWLINE);
    if ((c == '*' || c == ';') && peek(1) >= 0 && peek(1) != '\n') {
      std::size_t n = 0;
      while (peek(n) >= 0 && peek(n) != '\n') ++n;
      advance(n);
      return -1;
    }
  }
  // Rules 12 and 15: blanks and newlines.
  if (c == '\n') {
    if (is_defsym) {
      std::fputc('\n', stdout);
      current_input.pos += 1;
      return -1;
    }
    advance(1);
    return -1;
  }
  if (!is_defsym && (c == ' ' || c == '\t' || c == '\r')) {
    advance(1);
    return -1;
  }

  match best{99, 0, 0, 0};
  if (is_defsym) {
    if (c == '-' || c == '+') offer(&best, 2, 1, c);
    offer(&best, 2, name_length(names_defsym, 0), NAME);
    if (c == '=') offer(&best, 2, 1, '=');
  }
  if (is_expr || is_mri) {
    if (c == '$') {
      std::size_t n = 1;
      while (is_hex(peek(n))) ++n;
      if (n > 1) offer(&best, 3, n, INT, 16);
    }
    offer(&best, 4, based_length(), INT, -1);
  }
  offer(&best, 5, number_length(), INT, 0);
  if (sxb || is_mri) {
    for (const operator_row &op : operators) {
      if (starts_with(0, op.text)) offer(&best, 6, std::strlen(op.text), op.token);
    }
    if (one_of(c, "][>,&|~!?*+-/%<=}{)(:;")) offer(&best, 6, 1, c);
  }
  // Every keyword is made of name characters, so a keyword shorter than
  // the name at this place always loses to it: only the whole name can be one.
  std::size_t name_len = 0;
  if (is_script) name_len = name_length(names_script, 0);
  if (is_expr || is_both) name_len = name_length(names_expression, 0);
  if (sxb && name_len > 0) {
    unsigned bit = 1u << mode;
    const char *text = here();
    for (const keyword_row &k : keywords) {
      if ((k.modes & bit) != 0 && std::strlen(k.text) == name_len &&
          std::strncmp(k.text, text, name_len) == 0)
        offer(&best, 7, name_len, k.token);
    }
  }
  if (is_mri) {
    for (const mri_keyword_row &k : mri_keywords) {
      const char *text = starts_with(0, k.upper) ? k.upper
                         : starts_with(0, k.lower) ? k.lower
                                                   : nullptr;
      if (text == nullptr) continue;
      std::size_t n = std::strlen(text);
      if (k.token == LIST) {
        while (peek(n) >= 0 && peek(n) != '\n') ++n;
      }
      offer(&best, 8, n, k.token);
    }
  }
  if (sxb) {
    if (starts_with(0, "ABSOLUTE") || starts_with(0, "absolute")) offer(&best, 9, 8, ABSOLUTE);
  }
  if (is_mri) offer(&best, 10, name_length(names_mri, 0), NAME);
  if (is_expr || is_both) {
    if (c == '-' && peek(1) == 'l') {
      std::size_t n = 2;
      while (name_further(names_expression, peek(n))) ++n;
      if (n > 2) offer(&best, 10, n, LNAME);
    }
    offer(&best, 10, name_len, NAME);
  }
  if (is_script) offer(&best, 10, name_len, NAME);

  if (best.len == 0) {
    invalid_character(is_expr || is_both || is_defsym);
    return -1;
  }
  const char *text = here();
  if (best.token == INT) {
    uint32_t v;
    if (best.base == 16)
      v = read_in_base(text + 1, best.len - 1, 16);
    else if (best.base == -1)
      v = based_value(text, best.len);
    else
      v = number_value(text, best.len);
    yylval.integer = v;
    advance(best.len);
    return INT;
  }
  if (best.token == NAME) return return_name(0, best.len, NAME);
  if (best.token == LNAME) return return_name(2, best.len - 2, LNAME);
  return return_token(best.len, best.token);
}

}  // namespace

int yywrap() { return 1; }

int yylex() {
  if (parser_input != input_none) {
    vek_parser_input p = parser_input;
    parser_input = input_none;
    switch (p) {
      case input_script: return INPUT_SCRIPT;
      case input_mri_script: return INPUT_MRI_SCRIPT;
      case input_version_script: return INPUT_VERSION_SCRIPT;
      case input_defsym: return INPUT_DEFSYM;
      case input_none: break;
    }
    std::abort();
  }
  for (;;) {
    if (peek(0) < 0) return end_of_input();
    int token = -1;
    switch (mode) {
      case lex_initial:
        std::fputc(peek(0), stdout);
        advance(1);
        break;
      case lex_version_start:
      case lex_version_script:
      case lex_version_node: {
        int c = peek(0);
        if (c == '#') {
          while (peek(0) >= 0 && peek(0) != '\n') advance(1);
        } else if (c == '\n' || c == ' ' || c == '\t' || c == '\r') {
          advance(1);
        } else {
          token = scan_version();
        }
        break;
      }
      case lex_script:
      case lex_expression:
      case lex_both:
      case lex_defsym:
      case lex_mri:
        token = scan_general();
        break;
    }
    if (token >= 0) return token;
  }
}

void lex_push_file(FILE *file, const char *name) {
  if (include_stack_ptr >= lex_include_stack_size) einfo("%F:includes nested too deeply\n");
  lex_input in{nullptr, 0, 0, true, file, 0, false};
  bool mri = mode == lex_mri;
  push_input(in, name, mri);
  vekfile_input_filename = name;
  if (!mri) mode = lex_script;
}

void lex_redirect(const char *text) {
  if (include_stack_ptr >= lex_include_stack_size) einfo("%F: macros nested too deeply\n");
  std::size_t n = std::strlen(text);
  lex_input in{static_cast<char *>(xmalloc(n + 3)), n + 1, 1, false, nullptr, n + 3, true};
  in.buf[0] = '\n';
  std::memcpy(in.buf + 1, text, n);
  in.buf[n + 1] = '\0';
  in.buf[n + 2] = '\0';
  push_input(in, "redirect", false);
  mode = lex_script;
}

void veklex_script() { push_mode(lex_script); }
void veklex_mri_script() { push_mode(lex_mri); }
void veklex_version_script() { push_mode(lex_version_start); }
void veklex_version_file() { push_mode(lex_version_script); }
void veklex_defsym() { push_mode(lex_defsym); }
void veklex_expression() { push_mode(lex_expression); }
void veklex_both() { push_mode(lex_both); }

void veklex_popstate() {
  if (state_stack_p > 0) mode = state_stack[--state_stack_p];
}

lex_mode veklex_mode() { return mode; }

void veklex_reset() {
  if (have_input) {
    std::free(current_input.buf);
    if (current_input.file != nullptr) std::fclose(current_input.file);
  }
  for (int i = include_stack_ptr - 1; i > 0; --i) {
    std::free(include_stack[i].buf);
    if (include_stack[i].file != nullptr) std::fclose(include_stack[i].file);
  }
  current_input = lex_input{};
  have_input = false;
  include_stack_ptr = 0;
  state_stack_p = 0;
  mode = lex_initial;
  lineno = 1;
  vekfile_assumed_script = false;
}
int veklex_depth() { return include_stack_ptr; }
void veklex_mark_mri_include() {
  if (include_stack_ptr > 0) mri_include_stack[include_stack_ptr - 1] = true;
  mode = lex_mri;
}
