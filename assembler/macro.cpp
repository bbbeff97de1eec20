// Macro definitions and the expansion of macros, .irp, .irpc and .rept.
//
// Definitions are kept as text with their formals in a hash table; a call binds the
// arguments and copies the body once, substituting formals as it goes. The result is
// pushed onto the input stack, which reads it like an included file.
#include "assembler/macro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "assembler/as.h"
#include "assembler/cond.h"
#include "assembler/hash.h"
#include "assembler/input-scrub.h"
#include "assembler/messages.h"
#include "assembler/read.h"
#include "assembler/symbols.h"
#include "assembler/frags.h"
#include "utility/xmalloc.h"

// Becomes 1 at the first successful definition; deleting macros does not set it back to 0.
int macro_defined;
// The number that \@ prints. macro_expand raises it after an expansion succeeds, so the first call
// prints 00000; expand_irp and s_rept leave it alone.
int macro_number;

namespace {

// Lower-case name to definition. The key is the definition's own name string, which is why
// redefinition and deletion treat that string apart from the rest of the record.
hash_table *macro_hash;
int macro_alternate;
int macro_mri;
int macro_strip_at;
macro_expr_fn macro_expr;
// Counter for the names of LOCAL labels, shared by the whole run.
int loccnt;

// Text size of the expansion pushed at each nesting depth; the depths up to macro_nest
// are the ones still being read.
size_t live_size[max_macro_nest + 3];

// Characters that stop a bulk copy of body text.
bool body_special[256];

// Callers recognise this error by comparing the pointer, not the text, so every place that reports
// an oversized expansion has to return this very array.
constexpr char too_large[] = "macro expansion too large";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_token_start(char c) { return is_alpha(c) || c == '_' || c == '$'; }
bool is_token_char(char c) { return is_token_start(c) || is_digit(c); }
bool is_white(char c) { return c == ' ' || c == '\t'; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Sums the sizes at depths 1 to macro_nest. Slots above macro_nest may hold stale sizes, but they
// are not counted and are overwritten when that depth is pushed again, so leaving an expansion
// needs no cleanup here.
size_t live_total() {
  size_t total = 0;
  for (int level = 1; level <= macro_nest && level < max_macro_nest + 3; ++level)
    total += live_size[level];
  return total;
}

// What a new expansion may still add on top of those being read. The comparison comes first
// because the sizes are unsigned and the subtraction would wrap once the limit is passed.
size_t expansion_budget() {
  size_t live = live_total();
  return live >= max_macro_expansion_size ? 0 : max_macro_expansion_size - live;
}

// A name: a letter, '_' or '$', then letters, digits, '_' and '$'.
size_t get_token(size_t idx, const sb *in, sb *name) {
  // When no name starts here, idx comes back unchanged and nothing is added, so callers test the
  // length of the name. The name is appended, so a reused buffer must be reset first.
  if (idx < in->len && is_token_start(in->ptr[idx])) {
    size_t start = idx++;
    while (idx < in->len && is_token_char(in->ptr[idx])) ++idx;
    sb_add_buffer(name, in->ptr + start, idx - start);
  }
  return idx;
}

// Quoted parts: "..." (a doubled quote stands for one) and, in MRI syntax, <...>
// (nesting, copied without the outer brackets); adjacent parts run together.
size_t get_quoted(size_t idx, const sb *in, sb *out) {
  while (idx < in->len && (in->ptr[idx] == '"' || (macro_mri && in->ptr[idx] == '<'))) {
    if (in->ptr[idx] == '<') {
      // nest counts inner brackets, which are copied: <a<b>c> gives a<b>c, because the first > is
      // met with nest at 1 and only the second one ends the part.
      int nest = 0;
      ++idx;
      while (idx < in->len && (in->ptr[idx] != '>' || nest > 0)) {
        if (in->ptr[idx] == '>') --nest;
        if (in->ptr[idx] == '<') ++nest;
        sb_add_char(out, in->ptr[idx++]);
      }
      ++idx;
    } else {
      ++idx;
      while (idx < in->len) {
        // A quote followed by another quote falls through and adds one of them, so "a""b" gives
        // a"b; a quote followed by anything else ends the part.
        if (in->ptr[idx] == '"') {
          ++idx;
          if (idx >= in->len || in->ptr[idx] != '"') break;
        }
        sb_add_char(out, in->ptr[idx++]);
      }
    }
  }
  return idx;
}

bool based_constant_stop(char c) {
  return c == ' ' || c == '\t' || c == '"' || c == '(' || c == ')' || c == ',' || c == ';' ||
         (macro_mri && (c == '<' || c == '>'));
}

// One argument value.
size_t get_any_string(size_t idx, const sb *in, sb *out) {
  idx = sb_skip_white(idx, in);
  if (idx >= in->len) return idx;
  char c = in->ptr[idx];
  // A based constant such as H'1F is taken up to the next separator. Without this case the
  // apostrophe would open a quoted part in MRI syntax and could swallow the arguments behind it.
  if (in->len > 2 && idx + 1 < in->len && in->ptr[idx + 1] == '\'' && std::strchr("bBdDhHqQ", c)) {
    while (idx < in->len && !based_constant_stop(in->ptr[idx])) sb_add_char(out, in->ptr[idx++]);
    return idx;
  }
  // An argument that starts with a quote loses its quotes, so "a b" binds as a b. A quote further
  // in is kept by the loop below: x"a b" binds with both quotes in place.
  if (c == '"' || (macro_mri && c == '<')) return get_quoted(idx, in, out);
  while (idx < in->len && !is_white(in->ptr[idx]) && in->ptr[idx] != ',' &&
         !(macro_mri && in->ptr[idx] == '<')) {
    char q = in->ptr[idx];
    if (q == '"' || (macro_mri && q == '\'')) {
      // A quoted part goes whole, quotes and all.
      const char *close = static_cast<const char *>(
          std::memchr(in->ptr + idx + 1, q, in->len - idx - 1));
      // With no closing quote the part runs to the end of the text.
      size_t end = close ? static_cast<size_t>(close - in->ptr) + 1 : in->len;
      sb_add_buffer(out, in->ptr + idx, end - idx);
      idx = end;
      continue;
    }
    sb_add_char(out, q);
    ++idx;
  }
  return idx;
}

// An unlinked formal with empty name, default and value. The caller sets the index and links it;
// free_formal releases it.
macro_formal *new_formal() {
  auto *f = static_cast<macro_formal *>(xmalloc(sizeof(macro_formal)));
  f->next = nullptr;
  sb_new(&f->name);
  sb_new(&f->def);
  sb_new(&f->actual);
  f->index = 0;
  f->extra = 0;
  return f;
}

void free_formal(macro_formal *f) {
  sb_kill(&f->name);
  sb_kill(&f->def);
  sb_kill(&f->actual);
  std::free(f);
}

void free_macro(macro_definition *m) {
  for (macro_formal *f = m->formals; f;) {
    macro_formal *next = f->next;
    free_formal(f);
    f = next;
  }
  hash_die(m->formal_hash);
  sb_kill(&m->sub);
  std::free(m);  // the name stays: macro_hash may still hold it as a key
}

// The formals of a definition: name[=default] separated by optional commas.
size_t do_formals(macro_definition *m, size_t idx, const sb *in) {
  // Formals are appended in the order written, and bind_arguments relies on that order when it
  // hands out positional arguments.
  macro_formal **tail = &m->formals;
  idx = sb_skip_white(idx, in);
  while (idx < in->len) {
    macro_formal *f = new_formal();
    idx = get_token(idx, in, &f->name);
    // The first thing that is not a name ends the list without an error. The index returned points
    // at it, which lets define_macro check for the closing parenthesis.
    if (f->name.len == 0) {
      free_formal(f);
      break;
    }
    idx = sb_skip_white(idx, in);
    if (idx < in->len && in->ptr[idx] == '=') idx = get_any_string(idx + 1, in, &f->def);
    // Indexes count from 0, so the formal that MRI bodies call \1 has index 0.
    f->index = m->formal_count++;
    hash_jam(m->formal_hash, sb_terminate(&f->name), f);
    *tail = f;
    tail = &f->next;
    idx = sb_skip_comma(idx, in);
  }
  // NARG is a formal that bind_arguments fills with the argument count. formal_count is not raised
  // for it, so it does not shift the numbering of extra arguments.
  if (macro_mri) {
    macro_formal *f = new_formal();
    sb_add_string(&f->name, "NARG");
    f->index = MACRO_NARG_INDEX;
    hash_jam(m->formal_hash, sb_terminate(&f->name), f);
    *tail = f;
  }
  return idx;
}

// What one expansion of a body looks names up in: the formals (through the hash, or the
// list when there is no hash) and the LOCAL names of this expansion.
struct formal_scope {
  macro_formal *formals;
  hash_table *hash;
  macro_formal *locals;
};

macro_formal *find_formal(const formal_scope *scope, sb *name) {
  char *key = sb_terminate(name);
  // Locals are searched first, so a LOCAL name hides a formal of the same name, and the latest
  // declaration wins because new locals go to the front of the list.
  for (macro_formal *f = scope->locals; f; f = f->next)
    if (std::strcmp(f->name.ptr, key) == 0) return f;
  if (scope->hash) return static_cast<macro_formal *>(hash_find(scope->hash, key));
  for (macro_formal *f = scope->formals; f; f = f->next)
    if (f->name.len == name->len && std::memcmp(f->name.ptr, key, name->len) == 0) return f;
  return nullptr;
}

void add_value(sb *out, const macro_formal *f) {
  // An empty value means the default, so an argument passed as "" gets the default just like one
  // left out.
  if (f->actual.len)
    sb_add_sb(out, &f->actual);
  else
    sb_add_sb(out, &f->def);
}

// MRI: "LOCAL name, name ..." up to the end of the line; idx is after the word.
size_t declare_locals(size_t idx, const sb *in, formal_scope *scope) {
  sb name;
  sb_new(&name);
  while (idx < in->len && in->ptr[idx] != '\n') {
    idx = sb_skip_comma(idx, in);
    sb_reset(&name);
    size_t after = get_token(idx, in, &name);
    // Anything that cannot start a name is stepped over one character at a time; this keeps the
    // loop moving. A newline is left for the loop condition to see.
    if (name.len == 0) {
      if (idx < in->len && in->ptr[idx] != '\n') ++idx;
      continue;
    }
    idx = after;
    macro_formal *f = new_formal();
    sb_add_sb(&f->name, &name);
    // find_formal compares local names with strcmp, so the name has to end in a null.
    sb_terminate(&f->name);
    char buf[24];
    ++loccnt;
    // The counter is raised first, so the run's first local becomes LL0001 and the 26th LL001a. It
    // never restarts, which keeps labels of separate expansions apart.
    std::snprintf(buf, sizeof buf, "LL%04x", static_cast<unsigned>(loccnt));
    sb_add_string(&f->actual, buf);
    f->index = MACRO_LOCAL_INDEX;
    f->next = scope->locals;
    scope->locals = f;
  }
  if (idx < in->len) ++idx;  // the LOCAL line leaves no text, not even its newline
  sb_kill(&name);
  return idx;
}

// The name at `at`, after its lead character: a formal's value, one trailer after the name
// dropped; otherwise the lead and the name as written. Returns the index after them.
size_t substitute_named(const sb *in, size_t at, char lead, char trailer,
                        const formal_scope *scope, sb *t, sb *out) {
  // With x bound to ab, \x'_1 gives ab_1 and &x&y gives aby: the trailer separates the name from
  // text that would otherwise be read as part of it. An unknown \foo stays \foo. When no name
  // follows, just the lead is written and `at` is returned.
  sb_reset(t);
  size_t after = get_token(at, in, t);
  macro_formal *f = t->len ? find_formal(scope, t) : nullptr;
  if (f) {
    add_value(out, f);
    if (after < in->len && in->ptr[after] == trailer) ++after;
  } else {
    sb_add_char(out, lead);
    sb_add_sb(out, t);
  }
  return after;
}

// One copy of the body into out, formals substituted.
const char *expand_body(const sb *in, sb *out, formal_scope *scope, int comment_char,
                        size_t budget) {
  // Each pass of the loop either consumes at least one character of the body or sets err, and
  // every exit goes through the cleanup at the end, so errors must leave by break or by the loop
  // condition, not by a return.
  const char *err = nullptr;
  bool inquote = false;
  sb t;
  sb_new(&t);
  size_t src = 0;
  while (src < in->len && err == nullptr) {
    size_t run = src;
    // Ordinary text is copied in one piece up to the next character that one of the branches below
    // may handle. The comment character is tested separately because it differs from call to call
    // and is not in the table.
    while (run < in->len && !body_special[static_cast<unsigned char>(in->ptr[run])] &&
           (comment_char == 0 || in->ptr[run] != comment_char))
      ++run;
    if (run > src) {
      sb_add_buffer(out, in->ptr + src, run - src);
      src = run;
      // The limit is tested after a piece is added, so out may run past it by one piece. It covers
      // the whole of out, which for .irp includes the copies made earlier.
      if (out->len > budget) err = too_large;
      continue;
    }

    char c = in->ptr[src];
    if (comment_char != 0 && c == comment_char) {
      // A comment is copied as it stands.
      const char *nl = static_cast<const char *>(std::memchr(in->ptr + src, '\n', in->len - src));
      // The copy stops before the newline, which the next pass handles as ordinary text.
      size_t end = nl ? static_cast<size_t>(nl - in->ptr) : in->len;
      sb_add_buffer(out, in->ptr + src, end - src);
      src = end;
    } else if (c == '&') {
      // In MRI syntax a single & is plain text and && joins: a&&x with x bound to 5 gives a5. An
      // unknown name after && is copied without the &&, while && with no name behind it stays.
      if (macro_mri) {
        if (src + 1 < in->len && in->ptr[src + 1] == '&') {
          sb_reset(&t);
          size_t after = get_token(src + 2, in, &t);
          if (t.len == 0) {
            sb_add_buffer(out, "&&", 2);
            src += 2;
          } else {
            if (macro_formal *f = find_formal(scope, &t))
              add_value(out, f);
            else
              sb_add_sb(out, &t);
            src = after;
          }
        } else {
          sb_add_char(out, '&');
          ++src;
        }
      } else {
        src = substitute_named(in, src + 1, '&', '&', scope, &t, out);
      }
    } else if (c == '\\') {
      char n = src + 1 < in->len ? in->ptr[src + 1] : '\0';
      // \(text) yields the text as written, with no substitution, so \(\x) gives \x. The first )
      // ends it, so the text cannot itself contain one.
      if (n == '(') {
        const char *close = static_cast<const char *>(
            std::memchr(in->ptr + src + 2, ')', in->len - src - 2));
        if (close == nullptr) {
          err = "missplaced )";
          break;
        }
        size_t end = static_cast<size_t>(close - in->ptr);
        sb_add_buffer(out, in->ptr + src + 2, end - src - 2);
        src = end + 1;
      } else if (n == '@') {
        char buf[24];
        // macro_number does not change while a body is expanded, so every \@ in it gives the same
        // digits, such as 00007, and labels built from it match each other.
        int len = std::snprintf(buf, sizeof buf, "%05d", macro_number);
        sb_add_buffer(out, buf, static_cast<size_t>(len));
        src += 2;
      } else if (n == '&') {
        // Both characters are copied together, so this & is not taken as the start of a formal's
        // name.
        sb_add_buffer(out, "\\&", 2);
        // A single hexadecimal digit picks an argument by position: \1 is index 0 and \a is index
        // 9. This comes before names, so \bar means the eleventh argument followed by the text ar.
        // A digit with no matching formal leaves nothing.
        src += 2;
      } else if (macro_mri && hex_value(n) >= 0) {
        int index = hex_value(n) - 1;
        for (macro_formal *f = scope->formals; f; f = f->next)
          if (f->index == index) {
            add_value(out, f);
            break;
          }
        src += 2;
      } else {
        size_t after = substitute_named(in, src + 1, '\\', '\'', scope, &t, out);
        src = after > src + 1 ? after : src + 1;
      }
    } else if (macro_mri && is_token_start(c)) {
      sb_reset(&t);
      size_t after = get_token(src, in, &t);
      // Bulk copying can stop inside a word, since digits are not special but letters are: in 1abc
      // the 1 is already copied when abc is reached. Looking at the character before keeps abc
      // from being replaced there.
      bool word_start = src == 0 || !is_token_char(in->ptr[src - 1]);
      if (!word_start) {
        sb_add_sb(out, &t);
      } else if (!inquote && t.len == 5 && strncasecmp(t.ptr, "LOCAL", 5) == 0 &&
                 after < in->len && is_white(in->ptr[after])) {
        // Names are declared as the line is reached, so they affect the body text after it and not
        // the text before.
        after = declare_locals(after, in, scope);
      } else if (macro_formal *f = find_formal(scope, &t)) {
        add_value(out, f);
      } else {
        sb_add_sb(out, &t);
      }
      src = after;
    } else if (macro_mri && c == '=' && src + 1 < in->len && in->ptr[src + 1] == '=') {
      sb_reset(&t);
      size_t after = get_token(src + 2, in, &t);
      macro_formal *f = t.len ? find_formal(scope, &t) : nullptr;
      // ==name becomes -1 if the argument was given and 0 if it is empty. The default does not
      // count here, unlike in add_value.
      if (f) {
        sb_add_string(out, f->actual.len ? "-1" : "0");
        src = after;
      } else {
        sb_add_buffer(out, "==", 2);
        src += 2;
      }
    } else if (c == '"' || (macro_mri && c == '\'')) {
      // inquote keeps the word LOCAL inside a string from being read as a declaration. Formals
      // inside strings are still replaced.
      inquote = !inquote;
      sb_add_char(out, c);
      ++src;
    } else {
      sb_add_char(out, c);
      ++src;
    }
    if (err == nullptr && out->len > budget) err = too_large;
  }
  // Locals last for one copy of the body. Clearing the list lets expand_irp use the same scope
  // again and get fresh labels for each copy.
  for (macro_formal *f = scope->locals; f;) {
    macro_formal *next = f->next;
    free_formal(f);
    f = next;
  }
  scope->locals = nullptr;
  sb_kill(&t);
  return err;
}

// Separators that end a keyword argument's name.
bool is_arg_separator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '"' || c == ';' || c == '(' || c == ')' ||
         (macro_mri && (c == '<' || c == '>' || c == '\''));
}

// Undoes what bind_arguments added for one MRI call, so the next call starts from the declared
// formals. The count drops for extra arguments with a number, matching the increment made when
// they were added.
void remove_extra_formals(macro_definition *m) {
  macro_formal **link = &m->formals;
  while (*link) {
    macro_formal *f = *link;
    if (f->extra) {
      *link = f->next;
      if (f->index >= 0) --m->formal_count;
      free_formal(f);
    } else {
      link = &f->next;
    }
  }
}

// Formals with a negative index take no positional argument and are passed over.
macro_formal *next_positional(macro_formal *f) {
  while (f && f->index < 0) f = f->next;
  return f;
}

const char *bind_arguments(size_t idx, const sb *in, macro_definition *m) {
  // Values are stored in the definition itself, so those of the previous call must be cleared or
  // they would stand in for arguments left out now.
  for (macro_formal *f = m->formals; f; f = f->next) sb_reset(&f->actual);

  // In MRI syntax text joined to the macro name by a period is a qualifier. It is stored without
  // the period in a temporary formal at the head of the list, before the first positional formal
  // is looked up.
  if (macro_mri && idx < in->len && in->ptr[idx] == '.') {
    macro_formal *q = new_formal();
    q->index = MACRO_QUAL_INDEX;
    q->extra = 1;
    q->next = m->formals;
    m->formals = q;
    idx = get_any_string(idx + 1, in, &q->actual);
  }

  macro_formal *f = next_positional(m->formals);
  // Where an MRI call's extra formals go: kept at hand so that many arguments stay linear.
  macro_formal **tail = &m->formals;
  while (*tail) tail = &(*tail)->next;
  bool seen_keyword = false;
  int narg = 0;
  sb t;
  sb_new(&t);
  const char *err = nullptr;
  idx = sb_skip_white(idx, in);
  while (idx < in->len) {
    // An = before any separator makes this a keyword argument. A quote is a separator, so a=1 is a
    // keyword argument while "a=1" is a positional one.
    size_t scan = idx;
    while (scan < in->len && !is_arg_separator(in->ptr[scan]) && in->ptr[scan] != '=') ++scan;
    if (scan < in->len && in->ptr[scan] == '=') {
      seen_keyword = true;
      sb_reset(&t);
      idx = get_token(idx, in, &t);
      // What stands before the = must be exactly one name: for a+b=1 the token ends at the + and
      // the call is refused.
      if (idx >= in->len || in->ptr[idx] != '=') {
        err = "confusion in formal parameters";
        break;
      }
      macro_formal *k = static_cast<macro_formal *>(hash_find(m->formal_hash, sb_terminate(&t)));
      if (k == nullptr) {
        err = "macro formal argument does not exist";
        break;
      }
      sb_reset(&k->actual);
      idx = get_any_string(idx + 1, in, &k->actual);
      if (k->actual.len) ++narg;
    } else {
      // Positional arguments may come before keyword ones but not after them.
      if (seen_keyword) {
        err = "can't mix positional and keyword arguments";
        break;
      }
      if (f == nullptr) {
        if (!macro_mri) {
          err = "too many positional arguments";
          break;
        }
        // MRI calls may pass more arguments than were declared. Each gets the next index, so with
        // two formals the third argument has index 2 and the body reaches it as \3.
        f = new_formal();
        f->index = m->formal_count++;
        f->extra = 1;
        *tail = f;
        tail = &f->next;
      }
      sb_reset(&f->actual);
      idx = get_any_string(idx, in, &f->actual);
      // Only arguments with text count, so a,,c sets NARG to 2, although the empty one still uses
      // up a formal.
      if (f->actual.len) ++narg;
      f = next_positional(f->next);
    }
    if (!macro_mri) {
      idx = sb_skip_comma(idx, in);
    } else {
      // In MRI syntax white space after an argument or its comma ends the list, and the rest of
      // the line is ignored.
      if (idx < in->len && in->ptr[idx] == ',') ++idx;
      if (idx < in->len && is_white(in->ptr[idx])) break;
    }
  }
  sb_kill(&t);

  if (err == nullptr && macro_mri) {
    for (macro_formal *n = m->formals; n; n = n->next)
      if (n->index == MACRO_NARG_INDEX) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%d", narg);
        sb_reset(&n->actual);
        sb_add_string(&n->actual, buf);
      }
  }
  return err;
}

const char *macro_expand(size_t idx, const sb *in, macro_definition *m, sb *out,
                         int comment_char) {
  const char *err = bind_arguments(idx, in, m);
  if (err == nullptr) {
    formal_scope scope = {m->formals, m->formal_hash, nullptr};
    err = expand_body(&m->sub, out, &scope, comment_char, expansion_budget());
  }
  // The extra formals must stay until the body has been expanded, since it reads their values;
  // they are removed after failures too, so a refused call leaves the definition as it was.
  remove_extra_formals(m);
  if (err == too_large) sb_reset(out);  // nothing of it is read
  if (err == nullptr) ++macro_number;
  return err;
}

bool at_statement_end(const char *p) { return is_end_of_line[static_cast<unsigned char>(*p)] != 0; }

// The rest of the statement into *text; the input pointer moves past its end character.
void take_rest_of_statement(sb *text) {
  // The scan has no length test and counts on an end character lying ahead in the buffer.
  const char *start = input_line_pointer;
  while (!at_statement_end(input_line_pointer)) ++input_line_pointer;
  sb_add_buffer(text, start, static_cast<size_t>(input_line_pointer - start));
  ++input_line_pointer;
}

}  // namespace

// Has to run before any macro is defined or looked up. The table of special characters is built
// from the syntax chosen here, so changing macro_mri later without rebuilding it would break
// expansion.
void macro_init(int alternate, int mri, int strip_at, macro_expr_fn expression_callback) {
  macro_hash = hash_new();
  macro_defined = 0;
  macro_alternate = alternate;
  macro_mri = mri;
  macro_strip_at = strip_at;
  macro_expr = expression_callback;
  std::memset(body_special, 0, sizeof body_special);
  body_special[static_cast<unsigned char>('&')] = true;
  body_special[static_cast<unsigned char>('\\')] = true;
  body_special[static_cast<unsigned char>('"')] = true;
  if (macro_mri) {
    body_special[static_cast<unsigned char>('\'')] = true;
    body_special[static_cast<unsigned char>('=')] = true;
    // MRI bodies name formals without a lead character, so every character that can start a name
    // must stop the bulk copy.
    for (int c = 0; c < 256; ++c)
      if (is_token_start(static_cast<char>(c))) body_special[c] = true;
  }
}

int get_line_sb(sb *line) {
  // When the buffer is used up the next one is fetched; 0 is returned when there is none. The line
  // is appended, so text already collected in the buffer stays.
  if (input_line_pointer >= buffer_limit) {
    buffer_limit = input_scrub_next_buffer(&input_line_pointer);
    if (buffer_limit == nullptr) return 0;
  }
  // The newline before the line has not been counted yet.
  if (input_line_pointer[-1] == '\n') bump_line_counters();
  const char *start = input_line_pointer;
  bool quoted = false;
  // An end character inside a string does not end the line, so a quoted semicolon or the like
  // stays part of the text.
  while (input_line_pointer < buffer_limit &&
         (quoted || !at_statement_end(input_line_pointer))) {
    if (*input_line_pointer == '"') {
      quoted = !quoted;
    } else if (quoted && *input_line_pointer == '\\' && input_line_pointer + 1 < buffer_limit) {
      // An escaped character inside a string, a quote in particular, ends nothing.
      ++input_line_pointer;
    }
    ++input_line_pointer;
  }
  sb_add_buffer(line, start, static_cast<size_t>(input_line_pointer - start));
  // Every end character that follows goes; the newline of the last one is counted by
  // whoever reads on.
  while (input_line_pointer < buffer_limit && at_statement_end(input_line_pointer)) {
    ++input_line_pointer;
    // For a line followed by three newlines, the first two are counted here. The third has other
    // text behind it, so the next call counts it when it sees the newline before its start.
    if (input_line_pointer < buffer_limit && at_statement_end(input_line_pointer) &&
        input_line_pointer[-1] == '\n')
      bump_line_counters();
  }
  return 1;
}

int buffer_and_nest(const char *from, const char *to, sb *text, macro_get_line get_line) {
  size_t from_len = std::strlen(from);
  size_t to_len = std::strlen(to);
  // The directive that opened the block has already been read, hence 1. Nested blocks are kept in
  // the text with their own end lines and are dealt with when the expansion is read.
  int depth = 1;
  size_t line_start = text->len;
  int more = get_line(text);
  while (more) {
    size_t i = line_start;
    // A label in front is skipped, so "here: .endm" also closes a block. In this syntax the
    // directive needs its period; in MRI syntax the period is optional.
    if (!macro_mri) {
      i = sb_skip_white(i, text);
      size_t label = i;
      while (label < text->len && is_token_char(text->ptr[label])) ++label;
      if (label < text->len && text->ptr[label] == ':') i = label + 1;
    }
    i = sb_skip_white(i, text);
    if (i < text->len && (text->ptr[i] == '.' || macro_mri)) {
      if (text->ptr[i] == '.') ++i;
      size_t left = text->len - i;
      // Only the length of the keyword is compared, in either case, so with IRP as the opener a
      // nested .irpc raises the depth as well.
      if (left >= from_len && strncasecmp(text->ptr + i, from, from_len) == 0) ++depth;
      if (left >= to_len && strncasecmp(text->ptr + i, to, to_len) == 0) {
        if (--depth == 0) {
          // Cuts the closing line off again, together with any label on it.
          text->len = line_start;
          return 1;
        }
      }
    }
    // get_line leaves out the newline, so it is put back between the lines of the body.
    sb_add_char(text, '\n');
    line_start = text->len;
    more = get_line(text);
  }
  return 0;
}

const char *define_macro(size_t idx, sb *in, sb *label, macro_get_line get_line,
                         const char **namep) {
  auto *m = static_cast<macro_definition *>(xmalloc(sizeof(macro_definition)));
  sb_new(&m->sub);
  m->formal_count = 0;
  m->formals = nullptr;
  m->formal_hash = hash_new();
  m->name = nullptr;

  sb name;
  sb_new(&name);
  idx = sb_skip_white(idx, in);
  // The body is read before the heading is examined. If the formals turn out to be wrong, its
  // lines are already consumed and are not assembled as ordinary statements.
  if (!buffer_and_nest("MACRO", "ENDM", &m->sub, get_line)) {
    sb_kill(&name);
    free_macro(m);
    return "unexpected end of file in macro definition";
  }
  // With a label, the label is the macro's name and the whole heading holds formals, optionally in
  // parentheses. Without one, the first word of the heading is the name.
  if (label != nullptr && label->len != 0) {
    sb_add_sb(&name, label);
    if (idx < in->len && in->ptr[idx] == '(') {
      idx = do_formals(m, idx + 1, in);
      if (idx >= in->len || in->ptr[idx] != ')') {
        sb_kill(&name);
        free_macro(m);
        return "missing ) after formals";
      }
    } else {
      do_formals(m, idx, in);
    }
  } else {
    idx = get_token(idx, in, &name);
    // A name that begins with a period (the statement loop never calls it) is read on.
    if (name.len == 0 && idx < in->len && in->ptr[idx] == '.') {
      sb_add_char(&name, '.');
      idx = get_token(idx + 1, in, &name);
    }
    idx = sb_skip_comma(idx, in);
    do_formals(m, idx, in);
  }

  // check_macro lowers the word it looks up in the same way, which makes calls independent of
  // case.
  for (size_t i = 0; i < name.len; ++i)
    if (name.ptr[i] >= 'A' && name.ptr[i] <= 'Z') name.ptr[i] = static_cast<char>(name.ptr[i] - 'A' + 'a');
  m->name = static_cast<char *>(xmalloc(name.len + 1));
  std::memcpy(m->name, name.ptr, name.len);
  m->name[name.len] = '\0';
  sb_kill(&name);

  auto *old = static_cast<macro_definition *>(hash_find(macro_hash, m->name));
  if (old != nullptr) {
    // The table keeps the first key it was given for the name.
    std::free(m->name);
    // The new definition takes over the old name string, which is still the table's key.
    // free_macro leaves that string alone, so the old record can be released once the table points
    // to the new one.
    m->name = old->name;
    hash_jam(macro_hash, old->name, m);
    free_macro(old);
  } else {
    hash_jam(macro_hash, m->name, m);
  }
  macro_defined = 1;
  *namep = m->name;
  return nullptr;
}

int check_macro(const char *line, sb *expansion, int comment_char, const char **error) {
  *error = nullptr;
  const char *s = line;
  // Returns 0 before touching expansion. Callers own an initialised expansion only when the result
  // is 1.
  if (!is_token_start(*s) && !(macro_mri && *s == '.')) return 0;
  ++s;
  while (is_token_char(*s)) ++s;

  // Names up to 63 characters are lowered in the local buffer; longer ones use the heap and are
  // released right after the lookup.
  char small[64];
  size_t len = static_cast<size_t>(s - line);
  char *copy = len < sizeof small ? small : static_cast<char *>(xmalloc(len + 1));
  for (size_t i = 0; i < len; ++i) {
    char c = line[i];
    copy[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  copy[len] = '\0';
  auto *m = static_cast<macro_definition *>(hash_find(macro_hash, copy));
  if (copy != small) std::free(copy);
  if (m == nullptr) return 0;

  sb args;
  sb_new(&args);
  sb_add_string(&args, s);
  sb_new(expansion);
  *error = macro_expand(0, &args, m, expansion, comment_char);
  sb_kill(&args);
  // The caller pushes the expansion at once: it is in progress from now on.
  if (macro_nest + 1 < max_macro_nest + 3) live_size[macro_nest + 1] = expansion->len;
  // The result is 1 even if the expansion failed: the word was a macro call, and *error tells
  // whether it worked.
  return 1;
}

void delete_macro(const char *name) {
  auto *m = static_cast<macro_definition *>(hash_delete(macro_hash, name));
  // An unknown name is passed over without a message.
  if (m == nullptr) return;
  std::free(m->name);  // the table no longer holds it
  free_macro(m);
}

const char *expand_irp(int irpc, size_t idx, sb *in, sb *out, macro_get_line get_line,
                       int comment_char) {
  sb sub;
  sb_new(&sub);
  if (!buffer_and_nest(irpc ? "IRPC" : "IRP", "ENDR", &sub, get_line)) {
    sb_kill(&sub);
    return "unexpected end of file in irp or irpc";
  }
  // This single formal is used for all copies; only its value changes from one to the next.
  macro_formal *f = new_formal();
  idx = sb_skip_white(idx, in);
  idx = get_token(idx, in, &f->name);
  if (f->name.len == 0) {
    free_formal(f);
    sb_kill(&sub);
    return "missing model parameter";
  }
  sb_terminate(&f->name);
  f->index = 1;

  // There is no hash, so find_formal walks the list, which holds just this one formal.
  formal_scope scope = {f, nullptr, nullptr};
  size_t budget = expansion_budget();
  const char *err = nullptr;
  sb_reset(out);
  idx = sb_skip_comma(idx, in);
  // With no values the body is still expanded once, with the formal standing for nothing.
  if (idx >= in->len) {
    err = expand_body(&sub, out, &scope, comment_char, budget);
  } else {
    // The characters may be quoted: x,"123" and x,123 both give three copies, with x as 1, 2 and
    // 3.
    if (irpc && in->ptr[idx] == '"') ++idx;
    while (idx < in->len && err == nullptr) {
      sb_reset(&f->actual);
      if (!irpc) {
        idx = get_any_string(idx, in, &f->actual);
      } else {
        if (in->ptr[idx] == '"') break;  // the closing quote ends the list
        sb_add_char(&f->actual, in->ptr[idx]);
        ++idx;
      }
      err = expand_body(&sub, out, &scope, comment_char, budget);
      // .irpc steps over white space after a character, so a b gives two copies rather than three.
      idx = irpc ? sb_skip_white(idx, in) : sb_skip_comma(idx, in);
    }
  }
  free_formal(f);
  sb_kill(&sub);
  if (err == too_large) sb_reset(out);
  return err;
}

// Text that uses up the budget exactly still fits.
bool macro_expansion_fits(size_t length) { return length <= expansion_budget(); }

void macro_push_expansion(const sb *text) {
  // The size is stored for the depth the text will be read at, one above the current one, so later
  // budgets take it into account.
  if (macro_nest + 1 < max_macro_nest + 3) live_size[macro_nest + 1] = text->len;
  // The current read position is handed over with the text, and then the input pointer and its
  // limit are switched to the new buffer; the rest of the old one must not be used by the caller
  // after this.
  input_scrub_include_sb(text->ptr, text->len, input_line_pointer);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

// ---------------------------------------------------------------------------------------
// Directives

void s_macro(int) {
  const char *file;
  unsigned line;
  // Taken before the body is read, because reading it moves the current line; messages then point
  // at the directive.
  yomp_where(&file, &line);

  sb heading;
  sb_new(&heading);
  // Must come before define_macro, since it moves the input pointer to the first line of the body.
  take_rest_of_statement(&heading);
  sb label;
  sb_new(&label);
  if (line_label != nullptr) sb_add_string(&label, S_GET_NAME(line_label));

  const char *name = nullptr;
  const char *err = define_macro(0, &heading, &label, get_line_sb, &name);
  if (err != nullptr) {
    yomp_bad_where(file, line, "%s", err);
  } else {
    if (line_label != nullptr) {
      // The label named the macro; it defines nothing.
      S_SET_SEGMENT(line_label, undefined_section);
      S_SET_VALUE(line_label, 0);
      line_label->sy_frag = &zero_address_frag;
    }
    if (name[0] == '.' && po_entry_find(name + 1) != nullptr)
      yomp_warn_where(file, line, "attempt to redefine pseudo-op `%s' ignored", name);
  }
  sb_kill(&heading);
  sb_kill(&label);
}

void s_mexit(int) {
  if (macro_nest <= 0) {
    // Outside an expansion there is nothing to leave: dropping the rest of the buffer
    // would lose source lines.
    while (!at_statement_end(input_line_pointer)) ++input_line_pointer;
    ++input_line_pointer;
    return;
  }
  // Runs before the buffer is switched, while macro_nest still names the expansion being left.
  // Fetching the next buffer then abandons the rest of its text.
  cond_exit_macro(macro_nest);
  buffer_limit = input_scrub_next_buffer(&input_line_pointer);
}

void s_purgem(int) {
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }
  do {
    SKIP_WHITESPACE();
    // The name is used in place: get_symbol_end ends it with a null and hands back the character
    // it replaced, which is restored once the lookup is done.
    char *name = input_line_pointer;
    char c = get_symbol_end();
    delete_macro(name);
    *input_line_pointer = c;
    SKIP_WHITESPACE();
  } while (*input_line_pointer++ == ',');
  // The loop condition steps past the character it tests, so the one that was not a comma has to
  // be given back.
  --input_line_pointer;
  demand_empty_rest_of_line();
}

void s_rept(int) {
  const char *file;
  unsigned line;
  yomp_where(&file, &line);
  offsetT count = get_absolute_expression();
  demand_empty_rest_of_line();

  sb one;
  sb_new(&one);
  if (!buffer_and_nest("REPT", "ENDR", &one, get_line_sb)) {
    yomp_bad_where(file, line, "rept without endr");
    sb_kill(&one);
    return;
  }
  // A zero or negative count gives 0: the body is consumed and an empty text is pushed. For a
  // count of 3 and a body of 10 bytes the total is 30, checked against the budget before memory is
  // reserved.
  uint64_t total = count > 0 ? static_cast<uint64_t>(count) * one.len : 0;
  sb many;
  sb_new(&many);
  if (total > expansion_budget()) {
    yomp_bad_where(file, line, "%s", too_large);
  } else {
    sb_check(&many, static_cast<size_t>(total));
    // An empty body is left out of the loop, where a large count would only cost time.
    if (one.len != 0)
      for (offsetT i = 0; i < count; ++i) sb_add_sb(&many, &one);
    sb_kill(&one);
    macro_push_expansion(&many);
    sb_kill(&many);
    return;
  }
  sb_kill(&one);
  sb_kill(&many);
}

void s_irp(int irpc) {
  const char *file;
  unsigned line;
  yomp_where(&file, &line);

  sb heading;
  sb_new(&heading);
  take_rest_of_statement(&heading);
  sb out;
  sb_new(&out);
  // The comment character is given as null, which turns off the special handling of comments, so
  // formals inside them are replaced too. On an error nothing is pushed, and reading goes on after
  // the block.
  const char *err = expand_irp(irpc, 0, &heading, &out, get_line_sb, '\0');
  sb_kill(&heading);
  if (err != nullptr)
    yomp_bad_where(file, line, "%s", err);
  else
    macro_push_expansion(&out);
  sb_kill(&out);
}
