// Description-file scanner.  Every point takes the longest token; a keyword or a
// processor number as long as an identifier wins over it.
#include "assembler/config/itbl-lex.h"

#include <cstdlib>
#include <cstring>
#include <string>

int insntbl_line = 1;

namespace {

const char *lex_pos;
const char *lex_end;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ident_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

struct keyword_row {
  const char *lower;
  const char *upper;
  itbl_token token;
};
constexpr keyword_row keywords[] = {
    {"dreg", "DREG", itbl_tok_dreg},  {"creg", "CREG", itbl_tok_creg},
    {"greg", "GREG", itbl_tok_greg},  {"immed", "IMMED", itbl_tok_immed},
    {"addr", "ADDR", itbl_tok_addr},  {"insn", "INSN", itbl_tok_insn},
};

bool text_is(const char *p, std::size_t n, const char *word) {
  return std::strlen(word) == n && std::memcmp(p, word, n) == 0;
}

}  // namespace

void itbl_lex_begin(const char *data, std::size_t size) {
  lex_pos = data;
  lex_end = data + size;
}

int itbl_lex(itbl_token_value *value) {
  value->num = 0;
  value->text = nullptr;
  value->len = 0;
  for (;;) {
    if (lex_pos == nullptr || lex_pos >= lex_end) return 0;
    char c = *lex_pos;
    if (c == ' ' || c == '\t') {
      ++lex_pos;
      continue;
    }
    if (c == ';' || c == '#') {
      while (lex_pos < lex_end && *lex_pos != '\n') ++lex_pos;
      continue;
    }
    break;
  }
  const char *start = lex_pos;
  char c = *start;
  if (c == '\n') {
    ++lex_pos;
    ++insntbl_line;
    return itbl_tok_nl;
  }
  if (is_digit(c)) {
    const char *p = start + 1;
    if (c == '0' && p + 1 < lex_end && *p == 'x' && is_hex_digit(p[1])) {
      p += 2;
      while (p < lex_end && is_hex_digit(*p)) ++p;
    } else {
      while (p < lex_end && is_digit(*p)) ++p;
    }
    // Automatic base: a leading 0 is octal, and conversion stops at a digit outside it.
    // The copy keeps the conversion to this token's text ("0X1f" is the number 0).
    std::string digits(start, static_cast<std::size_t>(p - start));
    value->num = std::strtoul(digits.c_str(), nullptr, 0);
    lex_pos = p;
    return itbl_tok_num;
  }
  if (is_letter(c) || c == '_') {
    const char *p = start + 1;
    while (p < lex_end && is_ident_char(*p)) ++p;
    std::size_t n = static_cast<std::size_t>(p - start);
    lex_pos = p;
    if (n == 2 && c == 'p' && is_digit(start[1])) {
      value->num = static_cast<unsigned long>(start[1] - '0');
      return itbl_tok_pnum;
    }
    for (const keyword_row &k : keywords)
      if (text_is(start, n, k.lower) || text_is(start, n, k.upper)) return k.token;
    value->text = start;
    value->len = n;
    return itbl_tok_id;
  }
  ++lex_pos;
  // A NUL byte must not read as the end of the text: the rest would be lost unreported.
  if (c == '\0') return itbl_tok_bad;
  return static_cast<unsigned char>(c);
}
