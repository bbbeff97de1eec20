// The statement loop and the directive tables.
//
// Each buffer from the input stack holds complete lines; names are scanned and folded in
// place (a NUL after the name, restored afterwards) and a directive costs one hash probe.
// Directive rows come from the back end first, then the object format, then the standard
// table below; the first table to name a directive wins.
#include "assembler/read.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "assembler/app.h"
#include "assembler/cond.h"
#include "assembler/depend.h"
#include "assembler/expr.h"
#include "assembler/frags.h"
#include "assembler/hash.h"
#include "assembler/input-scrub.h"
#include "assembler/listing.h"
#include "assembler/macro.h"
#include "assembler/messages.h"
#include "assembler/obj.h"
#include "assembler/sb.h"
#include "assembler/stabs.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "utility/xmalloc.h"

namespace {

hash_table *po_hash;
const char *pop_table_name;
bool pop_override_ok;

// The #APP state: the file buffer to return to, and the text being scrubbed from memory.
char *old_buffer;
char *old_input;
char *old_limit;
char *app_limit;  // the end of the #APP buffer while one is in use
const char *scrub_string;
const char *scrub_string_end;

// The standard directive table.
constexpr pseudo_op_entry potable[] = {
    {"abort", s_abort, 0},
    {"align", s_align_ptwo, 0},
    {"ascii", stringer, 0},
    {"asciz", stringer, 1},
    {"balign", s_align_bytes, 0},
    {"balignw", s_align_bytes, -2},
    {"balignl", s_align_bytes, -4},
    {"byte", cons, 1},
    {"comm", s_comm, 0},
    {"common", s_mri_common, 0},
    {"common.s", s_mri_common, 1},
    {"data", s_data, 0},
    {"dc", cons, 2},
    {"dc.b", cons, 1},
    {"dc.d", float_cons, 'd'},
    {"dc.l", cons, 4},
    {"dc.s", float_cons, 'f'},
    {"dc.w", cons, 2},
    {"dc.x", float_cons, 'x'},
    {"dcb", s_space, 2},
    {"dcb.b", s_space, 1},
    {"dcb.d", s_float_space, 'd'},
    {"dcb.l", s_space, 4},
    {"dcb.s", s_float_space, 'f'},
    {"dcb.w", s_space, 2},
    {"dcb.x", s_float_space, 'x'},
    {"ds", s_space, 2},
    {"ds.b", s_space, 1},
    {"ds.d", s_space, 8},
    {"ds.l", s_space, 4},
    {"ds.p", s_space, 12},
    {"ds.s", s_space, 4},
    {"ds.w", s_space, 2},
    {"ds.x", s_space, 12},
    {"debug", s_ignore, 0},
    {"double", float_cons, 'd'},
    {"end", s_end, 0},
    {"equ", s_set, 0},
    {"equiv", s_set, 1},
    {"err", s_err, 0},
    {"extern", s_ignore, 0},
    {"fail", s_fail, 0},
    {"file", s_app_file, 0},
    {"appfile", s_app_file, 1},
    {"appline", s_app_line, 0},
    {"fill", s_fill, 0},
    {"float", float_cons, 'f'},
    {"format", s_ignore, 0},
    {"global", s_globl, 0},
    {"globl", s_globl, 0},
    {"hword", cons, 2},
    {"include", s_include, 0},
    {"int", cons, 4},
    {"lcomm", s_lcomm, 0},
    {"linkonce", s_linkonce, 0},
    {"long", cons, 4},
    {"lsym", s_lsym, 0},
    {"mri", s_mri, 0},
    {".mri", s_mri, 0},
    {"name", s_ignore, 0},
    {"noformat", s_ignore, 0},
    {"octa", cons, 16},
    {"offset", s_struct, 0},
    {"org", s_org, 0},
    {"p2align", s_align_ptwo, 0},
    {"p2alignw", s_align_ptwo, -2},
    {"p2alignl", s_align_ptwo, -4},
    {"print", s_print, 0},
    {"quad", cons, 8},
    {"rva", s_rva, 4},
    {"set", s_set, 0},
    {"short", cons, 2},
    {"single", float_cons, 'f'},
    {"skip", s_space, 0},
    {"sleb128", s_leb128, 1},
    {"spc", s_ignore, 0},
    {"space", s_space, 0},
    {"stabd", s_stab, 'd'},
    {"stabn", s_stab, 'n'},
    {"stabs", s_stab, 's'},
    {"string", stringer, 1},
    {"struct", s_struct, 0},
    {"text", s_text, 0},
    {"this_zorc_requires_the_zeb_assembler", s_ignore, 0},
    {"this_ZORC_requires_the_ZEB_assembler", s_ignore, 0},
    {"uleb128", s_leb128, 0},
    {"word", cons, 2},
    {"xcom", s_comm, 0},
    {"xdef", s_globl, 0},
    {"xref", s_ignore, 0},
    {"xstabs", s_xstab, 's'},
    {"zero", s_space, 0},
    {"else", s_else, 0},
    {"elsec", s_else, 0},
    {"endc", s_endif, 0},
    {"endif", s_endif, 0},
    {"if", s_if, O_ne},
    {"ifc", s_ifc, 0},
    {"ifdef", s_ifdef, 0},
    {"ifeq", s_if, O_eq},
    {"ifeqs", s_ifeqs, 0},
    {"ifge", s_if, O_ge},
    {"ifgt", s_if, O_gt},
    {"ifle", s_if, O_le},
    {"iflt", s_if, O_lt},
    {"ifnc", s_ifc, 1},
    {"ifndef", s_ifdef, 1},
    {"ifne", s_if, O_ne},
    {"ifnes", s_ifeqs, 1},
    {"ifnotdef", s_ifdef, 1},
    {"exitm", s_mexit, 0},
    {"irp", s_irp, 0},
    {"irep", s_irp, 0},
    {"irpc", s_irp, 1},
    {"irepc", s_irp, 1},
    {"macro", s_macro, 0},
    {"mexit", s_mexit, 0},
    {"purgem", s_purgem, 0},
    {"rep", s_rept, 0},
    {"rept", s_rept, 0},
    {"eject", listing_eject, 0},
    {"lflags", listing_flags, 0},
    {"list", listing_list, 1},
    {"llen", listing_psize, 1},
    {"nolist", listing_list, 0},
    {"nopage", listing_nopage, 0},
    {"page", listing_eject, 0},
    {"plen", listing_psize, 0},
    {"psize", listing_psize, 0},
    {"sbttl", listing_title, 1},
    {"title", listing_title, 0},
    {"ttl", listing_title, 0},
    {nullptr, nullptr, 0},
};

// The standard table has 132 rows.
constexpr size_t potable_rows = sizeof potable / sizeof potable[0] - 1;
static_assert(potable_rows == 132, "standard directive table");

void pobegin() {
  po_hash = hash_new();
  pop_table_name = "md";
  pop_override_ok = false;
  mips_pop_insert();
  pop_override_ok = true;
  pop_table_name = "obj";
  ecoff_pop_insert();
  pop_table_name = "standard";
  pop_insert(potable);
}

// A listing line for the statement at s; inside a macro expansion with macro listing on,
// its text is the nesting shown as '>' characters and the statement itself.
void list_statement(const char *s) {
  if ((listing & LISTING_MACEXP) == 0 || macro_nest <= 0) {
    listing_newline(nullptr);
    return;
  }
  const char *end = s;
  while (!is_end_of_line[static_cast<unsigned char>(*end)]) ++end;
  for (int i = 0; i < macro_nest; ++i) util::obstack_1grow(&notes, '>');
  util::obstack_1grow(&notes, ' ');
  util::obstack_grow0(&notes, s, static_cast<size_t>(end - s));
  listing_newline(static_cast<char *>(util::obstack_finish(&notes)));
}

// Skips to the end of the statement and past its end character.
void skip_statement() {
  while (!is_end_of_line[static_cast<unsigned char>(*input_line_pointer)]) ++input_line_pointer;
  ++input_line_pointer;
}

// Whether the current statement is skipped by a false conditional (the statement's first
// character is at input_line_pointer - 1).
bool ignoring_input() {
  return ignore_input() != 0;
}

// Directives an MRI pending alignment does not apply before.
bool keeps_mri_alignment(const pseudo_op_entry *pop) {
  if (pop == nullptr) return false;
  if ((pop->poc_handler == cons || pop->poc_handler == s_space) && pop->poc_val == 1)
    return true;
  if (pop->poc_handler == s_if || pop->poc_handler == s_ifdef || pop->poc_handler == s_ifc ||
      pop->poc_handler == s_ifeqs || pop->poc_handler == s_else || pop->poc_handler == s_endif)
    return true;
  return pop->poc_handler == s_globl || pop->poc_handler == s_ignore;
}

void do_mri_pending_align() {
  do_align(1, nullptr, 0, 0);
  mri_pending_align = 0;
  if (line_label != nullptr) {
    line_label->sy_frag = frag_now;
    S_SET_VALUE(line_label, frag_now_fix());
  }
}

size_t scrub_from_string(char **from) {
  *from = const_cast<char *>(scrub_string);
  size_t n = static_cast<size_t>(scrub_string_end - scrub_string);
  scrub_string = scrub_string_end;
  return n;
}

// An #APP section: its text (up to "#NO_APP\n" or the end of input) is scrubbed into a
// buffer of its own, which the loop reads next. input_line_pointer is after "#APP\n".
void start_app_section() {
  static constexpr char no_app[] = "#NO_APP\n";
  constexpr size_t no_app_len = sizeof no_app - 1;
  char *text = input_line_pointer;
  char *ends = static_cast<char *>(
      memmem(text, static_cast<size_t>(buffer_limit - text), no_app, no_app_len));
  char *copy = nullptr;
  size_t text_len;
  if (ends != nullptr) {
    text_len = static_cast<size_t>(ends - text);
    old_input = ends + no_app_len;
  } else {
    // The text runs on into later buffers, which reuse this one: copy as we go.
    text_len = static_cast<size_t>(buffer_limit - text);
    copy = static_cast<char *>(xmalloc(text_len ? text_len : 1));
    std::memcpy(copy, text, text_len);
    old_input = nullptr;
    char *buf;
    char *limit;
    while ((limit = input_scrub_next_buffer(&buf)) != nullptr) {
      ends = static_cast<char *>(memmem(buf, static_cast<size_t>(limit - buf), no_app, no_app_len));
      size_t n = static_cast<size_t>((ends ? ends : limit) - buf);
      copy = static_cast<char *>(xrealloc(copy, text_len + n + 1));
      std::memcpy(copy + text_len, buf, n);
      text_len += n;
      if (ends) {
        old_input = ends + no_app_len;
        buffer_limit = limit;
        break;
      }
    }
    text = copy;
    if (old_input == nullptr) buffer_limit = nullptr;
  }

  scrub_string = text;
  scrub_string_end = text + text_len;
  const char *file;
  unsigned line;
  yomp_where(&file, &line);
  app_set_source(file, line + 1);  // the section's text starts on the line after #APP
  // The loop looks one byte back; that byte must not end a line, since the line of the
  // first statement was counted at the '#'.
  size_t size = text_len + 100;
  char *scrubbed = static_cast<char *>(xmalloc(size + 2));
  scrubbed[0] = ' ';
  size_t used = 0;
  for (;;) {
    size_t n = do_scrub_chars(scrub_from_string, scrubbed + 1 + used, size - used);
    if (n == 0) break;
    used += n;
    if (used == size) {
      size += 100;
      scrubbed = static_cast<char *>(xrealloc(scrubbed, size + 2));
    }
  }
  std::free(copy);
  scrubbed[1 + used] = '\0';

  old_buffer = scrubbed;  // freed at its end; marks that an #APP buffer is in use
  old_limit = buffer_limit;
  input_line_pointer = scrubbed + 1;
  buffer_limit = scrubbed + 1 + used;
  app_limit = buffer_limit;
}

// One statement starting with a name at s.
void name_statement(char *s) {
  input_line_pointer = s;
  char c = get_symbol_end();
  if (c == ':') {
    line_label = colon(s);
    *input_line_pointer++ = ':';
    SKIP_WHITESPACE();
    return;
  }
  if (c == '=' || (c == ' ' && input_line_pointer[1] == '=')) {
    equals(s, 1);
    demand_empty_rest_of_line();
    return;
  }

  for (char *p = s; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');

  if (*s == '.') {
    const pseudo_op_entry *pop = static_cast<const pseudo_op_entry *>(hash_find(po_hash, s + 1));
    if (mri_pending_align && !keeps_mri_alignment(pop)) do_mri_pending_align();
    if (pop == nullptr) {
      yomp_bad("Unknown pseudo-op:  `%s'", s);
      *input_line_pointer = c;
      skip_statement();
      return;
    }
    *input_line_pointer = c;
    SKIP_WHITESPACE();
    pop->poc_handler(pop->poc_val);
    return;
  }

  // An instruction: the whole statement, NUL-terminated, goes to the back end.
  *input_line_pointer = c;
  while (!is_end_of_line[static_cast<unsigned char>(*input_line_pointer)]) ++input_line_pointer;
  c = *input_line_pointer;
  *input_line_pointer = '\0';

  if (debug_type == DEBUG_STABS) stabs_generate_asm_lineno();
  if (debug_type == DEBUG_NONE && ecoff_no_current_file()) debug_type = DEBUG_ECOFF;
  if (debug_type == DEBUG_ECOFF) {
    const char *file;
    unsigned line;
    yomp_where(&file, &line);
    ecoff_generate_asm_lineno(file, static_cast<int>(line));
  }

  if (macro_defined) {
    sb expansion;
    const char *error = nullptr;
    if (check_macro(s, &expansion, '\0', &error)) {
      if (error) yomp_bad("%s", error);
      *input_line_pointer++ = c;
      input_scrub_include_sb(expansion.ptr, expansion.len, input_line_pointer);
      sb_kill(&expansion);
      buffer_limit = input_scrub_next_buffer(&input_line_pointer);
      return;
    }
  }

  if (mri_pending_align) do_mri_pending_align();
  md_assemble(s);
  *input_line_pointer++ = c;
}

// A statement starting with a digit: an fb or dollar label, else junk.
bool local_label_statement(char first) {
  char *start = input_line_pointer - 1;
  // 32-bit wrap-around, as the label references read their numbers: a long run of digits
  // never overflows.
  valueT number = static_cast<valueT>(first - '0');
  while (*input_line_pointer >= '0' && *input_line_pointer <= '9')
    number = number * 10 + static_cast<valueT>(*input_line_pointer++ - '0');
  long n = static_cast<long>(number);
  if (input_line_pointer[0] == '$' && input_line_pointer[1] == ':') {
    input_line_pointer += 2;
    if (dollar_label_defined(n)) yomp_fatal("label \"%d$\" redefined", static_cast<int>(n));
    define_dollar_label(n);
    colon(dollar_label_name(n, 0));
    return true;
  }
  if (input_line_pointer[0] == ':') {
    ++input_line_pointer;
    fb_label_instance_inc(n);
    colon(fb_label_name(n, 0));
    return true;
  }
  input_line_pointer = start + 1;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------

void pop_insert(const pseudo_op_entry *table) {
  for (const pseudo_op_entry *pop = table; pop->poc_name; ++pop) {
    const char *err = hash_insert(po_hash, pop->poc_name, const_cast<pseudo_op_entry *>(pop));
    if (err && (!pop_override_ok || std::strcmp(err, "exists") != 0))
      yomp_fatal("error constructing %s pseudo-op table: %s", pop_table_name, err);
  }
}

const pseudo_op_entry *po_entry_find(const char *name) {
  return po_hash ? static_cast<const pseudo_op_entry *>(hash_find(po_hash, name)) : nullptr;
}

void read_begin() {
  pobegin();
  ecoff_read_begin_hook();
  util::obstack_init(&notes);
  util::obstack_init(&cond_obstack);
  for (const char *p = tc_line_separator_chars; *p; ++p)
    is_end_of_line[static_cast<unsigned char>(*p)] = 1;
  if (flag_mri) lex_type[static_cast<unsigned char>('?')] = LEX_NAME | LEX_BEGIN_NAME;
}

void read_a_source_file(const char *name) {
  input_line_pointer = input_scrub_new_file(name);
  buffer_limit = input_line_pointer;
  listing_file(name);
  listing_newline(nullptr);
  register_dependency(name);

  for (;;) {
    buffer_limit = input_scrub_next_buffer(&input_line_pointer);
    if (buffer_limit == nullptr) break;

    for (;;) {
      while (input_line_pointer < buffer_limit) {
        if (is_end_of_line[static_cast<unsigned char>(input_line_pointer[-1])]) {
          if (input_line_pointer[-1] == '\n') bump_line_counters();
          line_label = nullptr;
        }

        char c = *input_line_pointer++;
        if (c == ' ' || c == '\t' || c == '\f' || c == '\0') c = *input_line_pointer++;

        if (listing) list_statement(input_line_pointer - 1);

        if (is_name_beginner(c)) {
          if (ignoring_input()) {
            --input_line_pointer;
            skip_statement();
            continue;
          }
          name_statement(input_line_pointer - 1);
          continue;
        }
        if (is_end_of_line[static_cast<unsigned char>(c)]) continue;
        if (c >= '0' && c <= '9') {
          if (ignoring_input()) {
            --input_line_pointer;
            skip_statement();
            continue;
          }
          if (local_label_statement(c)) continue;
        }
        if (c != '\0' && std::strchr(tc_line_comment_chars, c)) {
          bump_line_counters();
          // Only a file buffer starts an #APP section: inside one (a string can carry a
          // line "#APP" into it) the text is already the section's.
          if (old_buffer == nullptr && std::strncmp(input_line_pointer, "APP\n", 4) == 0) {
            input_line_pointer += 4;
            start_app_section();
          }
          continue;
        }
        if (ignoring_input()) {
          --input_line_pointer;
          skip_statement();
          continue;
        }
        --input_line_pointer;
        ignore_rest_of_line();
      }

      // Only the end of the #APP buffer itself (not of a file included from it) goes back
      // to the file buffer after "#NO_APP".
      if (old_buffer == nullptr || buffer_limit != app_limit) break;
      std::free(old_buffer);
      old_buffer = nullptr;
      app_limit = nullptr;
      bump_line_counters();
      if (old_input == nullptr) break;
      input_line_pointer = old_input;
      buffer_limit = old_limit;
      old_input = nullptr;
    }
    if (buffer_limit == nullptr) break;  // an #APP section ran to the end of input
  }
  input_scrub_close();
}

void read_print_statistics(FILE *stream) { hash_print_statistics(stream, "pseudo-op table", po_hash); }

// ---------------------------------------------------------------------------------------
// Operand helpers

void demand_empty_rest_of_line() {
  SKIP_WHITESPACE();
  if (is_end_of_line[static_cast<unsigned char>(*input_line_pointer)])
    ++input_line_pointer;
  else
    ignore_rest_of_line();
}

void ignore_rest_of_line() {
  unsigned char c = static_cast<unsigned char>(*input_line_pointer);
  if (!is_end_of_line[c]) {
    if (std::isprint(c))
      yomp_bad("Rest of line ignored. First ignored character is `%c'.", c);
    else
      yomp_bad("Rest of line ignored. First ignored character valued 0x%x.", c);
  }
  skip_statement();
}

void s_ignore(int) { skip_statement(); }

void s_end(int) { skip_statement(); }

int is_it_end_of_statement() {
  SKIP_WHITESPACE();
  return is_end_of_line[static_cast<unsigned char>(*input_line_pointer)];
}

offsetT get_absolute_expression() {
  expression e;
  expr(0, &e);
  if (e.X_op != O_constant) {
    if (e.X_op != O_absent) yomp_bad("bad or irreducible absolute expression; zero assumed");
    e.X_add_number = 0;
  }
  return e.X_add_number;
}

char get_absolute_expression_and_terminator(offsetT *value) {
  *value = get_absolute_expression();
  return *input_line_pointer++;
}

segT get_segmented_expression(expression *e) {
  segT seg = expr(0, e);
  if (e->X_op == O_illegal || e->X_op == O_absent || e->X_op == O_big) {
    yomp_bad("expected address expression; zero assumed");
    e->X_op = O_constant;
    e->X_add_number = 0;
    e->X_add_symbol = nullptr;
    e->X_op_symbol = nullptr;
    return absolute_section;
  }
  return seg;
}

segT get_known_segmented_expression(expression *e) {
  segT seg = get_segmented_expression(e);
  if (seg == undefined_section) {
    if (e->X_add_symbol == nullptr || S_GET_SEGMENT(e->X_add_symbol) == expr_section)
      yomp_warn("some symbol undefined; zero assumed");
    else
      yomp_warn("symbol \"%s\" undefined; zero assumed", S_GET_NAME(e->X_add_symbol));
    e->X_op = O_constant;
    e->X_add_number = 0;
    e->X_add_symbol = nullptr;
    e->X_op_symbol = nullptr;
    seg = absolute_section;
  }
  return seg;
}

char *mri_comment_field(char *c) {
  char *s = input_line_pointer;
  while (!is_end_of_line[static_cast<unsigned char>(*s)]) ++s;
  *c = *s;
  *s = '\0';
  return s;
}

void mri_comment_end(char *stop, int c) {
  *stop = static_cast<char>(c);
  skip_statement();
}

// .include "file"
void s_include(int) {
  int length;
  char *name = demand_copy_string(&length);
  if (name == nullptr) return;
  demand_empty_rest_of_line();
  const char *path = input_scrub_find_include(name);
  register_dependency(path);
  input_scrub_include_file(path, input_line_pointer);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}
