// Stab directives (see stabs.h).
#include "assembler/stabs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler/as.h"
#include "assembler/input-scrub.h"
#include "assembler/messages.h"
#include "assembler/obj.h"
#include "assembler/read.h"
#include "assembler/symbols.h"
#include "assembler/listing.h"
#include "utility/xmalloc.h"

namespace {

constexpr int N_SLINE = 68;
constexpr int N_SO = 100;
constexpr int N_SOL = 132;

// The prefix of the labels --gstabs makes: "L0" and the byte 1, never kept in the object.
const char stab_label_prefix[] = "L0\001";

char *last_file;
int label_count;
char *saved_secname;
char *saved_strsecname;

// An absolute expression and the comma after it; false (after the warning) without one.
bool read_number_and_comma(int kind, offsetT *value) {
  *value = get_absolute_expression();
  if (*input_line_pointer != ',') {
    yomp_warn(".stab%c: Missing comma", kind);
    return false;
  }
  ++input_line_pointer;
  return true;
}

// A quoted string operand; null when there is none or it holds a NUL, with the statement
// skipped exactly once either way (a missing string already skips it).
char *demand_copy_quoted(int *length) {
  SKIP_WHITESPACE();
  bool quoted = *input_line_pointer == '"';
  char *s = demand_copy_C_string(length);
  if (!s && quoted) s_ignore(0);
  return s;
}

// Assembles one stab statement from text (the text must end in a newline).
void assemble_stab(int kind, const char *text) {
  size_t len = std::strlen(text);
  char *buf = static_cast<char *>(xmalloc(len + 1));
  std::memcpy(buf, text, len + 1);
  input_line_pointer = buf;
  s_stab(kind);
  // The statement's strings were copied; labels and symbols own their names.
  std::free(buf);
}

}  // namespace

void s_stab_generic(int kind, const char *stab_secname, const char *stabstr_secname) {
  (void)stab_secname;
  (void)stabstr_secname;
  const char *string = "";
  if (kind == 's') {
    int length;
    string = demand_copy_quoted(&length);
    if (!string) return;
    SKIP_WHITESPACE();
    if (*input_line_pointer != ',') {
      yomp_warn(".stabs: Missing comma");
      s_ignore(0);
      return;
    }
    ++input_line_pointer;
  }

  offsetT type, other;
  if (!read_number_and_comma(kind, &type) || !read_number_and_comma(kind, &other)) {
    s_ignore(0);
    return;
  }
  offsetT desc = get_absolute_expression();
  if (kind == 's' || kind == 'n') {
    if (*input_line_pointer != ',') {
      yomp_warn(".stab%c: Missing comma", kind);
      s_ignore(0);
      return;
    }
    ++input_line_pointer;
    SKIP_WHITESPACE();
  }

  if (listing) {
    if (type == N_SLINE)
      listing_source_line(unsigned(desc));
    else if (type == N_SO || type == N_SOL)
      listing_source_file(string);
  }

  ecoff_stab(nullptr, kind, string, int(type), int(other), int(desc));
  demand_empty_rest_of_line();
}

void s_stab(int kind) { s_stab_generic(kind, ".stab", ".stabstr"); }

void s_xstab(int kind) {
  int length;
  char *secname = demand_copy_quoted(&length);
  if (!secname) return;
  SKIP_WHITESPACE();
  if (*input_line_pointer != ',') {
    yomp_bad("comma missing in .xstabs");
    s_ignore(0);
    return;
  }
  ++input_line_pointer;
  if (!saved_secname || std::strcmp(saved_secname, secname) != 0) {
    std::free(saved_secname);
    std::free(saved_strsecname);
    saved_secname = xstrdup(secname);
    size_t n = std::strlen(secname);
    saved_strsecname = static_cast<char *>(xmalloc(n + 4));
    std::memcpy(saved_strsecname, secname, n);
    std::memcpy(saved_strsecname + n, "str", 4);
  }
  s_stab_generic(kind, saved_secname, saved_strsecname);
}

void stabs_generate_asm_lineno() {
  char *hold = input_line_pointer;
  const char *file = nullptr;
  unsigned lineno = 0;
  yomp_where(&file, &lineno);
  if (!file) file = "";

  char sym[40];
  if (!last_file || std::strcmp(last_file, file) != 0) {
    std::snprintf(sym, sizeof sym, "%sF%d", stab_label_prefix, label_count);
    ++label_count;
    size_t n = std::strlen(file) + 100;
    char *text = static_cast<char *>(xmalloc(n));
    std::snprintf(text, n, "\"%s\",%d,0,0,%s\n", file, last_file ? N_SOL : N_SO, sym);
    assemble_stab('s', text);
    std::free(text);
    colon(sym);
    std::free(last_file);
    last_file = xstrdup(file);
  }

  std::snprintf(sym, sizeof sym, "%sL%d", stab_label_prefix, label_count);
  ++label_count;
  char text[80];
  std::snprintf(text, sizeof text, "%d,0,%u,%s\n", N_SLINE, lineno, sym);
  assemble_stab('n', text);
  colon(sym);

  input_line_pointer = hold;
}

unsigned get_stab_string_offset(const char *string, const char *stabstr_secname) {
  (void)string;
  (void)stabstr_secname;
  yomp_abort(__FILE__, __LINE__, __func__);
}
