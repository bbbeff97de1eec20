// The template interpreter. A template text mixes literal words with %-codes; blanks
// end words, newlines end commands, and each finished command is run at once.
//
// Named templates may refer to other named templates; the depth of such references is
// bounded, so a template that refers to itself ends the run with a message instead of
// recursing without end. Malformed texts (possible only through specs files) are fatal: nothing
// here reads past the end of a text.
#include "driver/spec.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/multilib.h"
#include "driver/paths.h"
#include "driver/run.h"
#include "driver/specs.h"
#include "driver/temps.h"
#include "driver/zorc.h"

// Expands template texts into words and commands. do_spec() resets the state and calls
// do_spec_1(), which gathers characters into a growing word on the obstack; a blank, a '|' or a
// newline moves the word into argbuf, and a newline also passes argbuf to execute(). Most %-codes
// feed their pieces back through do_spec_1(), so nested calls share the unfinished word, its flags
// and argbuf, and a piece without a blank after it joins whatever comes next. A non-zero result
// from a command or from %e travels back up through the nested calls and ends the expansion.
const char **argbuf;
int argbuf_index;
int argbuf_length;
const char **linker_options;
int n_linker_options;

namespace {

// Set as soon as a piece is added to the current word, so that end_word() can tell a started word
// from a run of blanks.
int arg_going;
int delete_this_arg;
int this_is_output_file;
int this_is_library_file;
int input_from_pipe;
// Number behind %u and %U. do_spec() does not reset it, so names made for later inputs go on
// counting instead of repeating earlier ones.
int unique;
// Words stored since the start of the run: %W asks whether its conditional stored one,
// which a command ended inside the conditional would hide from the buffer's index.
long stored_words;

// Far deeper than the built-in templates ever nest their references and conditionals
// (together a dozen levels); each level costs a scan of its text and a frame.
constexpr int max_spec_depth = 100;
int spec_depth;
// Named templates that refer twice to the next one double the work at each level without
// ever nesting deeply; one template text may expand this many named templates.
constexpr long max_expansions = 1000000;
long expansions;

[[noreturn]] void invalid_spec(const char *what) {
  fatal("Invalid specification!  Bug in cc.%s%s", what ? " " : "", what ? what : "");
}

void clear_args() {
  argbuf_index = 0;
  argbuf[0] = nullptr;
}

void clear_word_flags() {
  arg_going = 0;
  delete_this_arg = 0;
  this_is_output_file = 0;
  this_is_library_file = 0;
}

// Appends a word and keeps the null after it. The test leaves room for both: with a length of 4
// and an index of 3 the buffer doubles first. The pointer is stored without a copy, so the text
// has to outlive the command, and argbuf may move, so pointers into it must not be kept across a
// call.
void store_arg(const char *arg, int delete_always, int delete_failure) {
  if (argbuf_index + 1 >= argbuf_length) {
    argbuf_length *= 2;
    argbuf = static_cast<const char **>(xrealloc(argbuf, argbuf_length * sizeof(char *)));
  }
  argbuf[argbuf_index++] = arg;
  argbuf[argbuf_index] = nullptr;
  stored_words++;
  if (delete_always || delete_failure) record_temp_file(arg, delete_always, delete_failure);
}

void grow(const char *text, size_t length) {
  util::obstack_grow(&obstack, text, length);
  arg_going = 1;
}
void grow(const char *text) { grow(text, std::strlen(text)); }

// Turns the pieces gathered so far into one stored word. obstack_finish() fixes the word's
// address, which is why argbuf, outfiles and the temporary file list can share the pointer.
// arg_going and the flags are left as they are; the callers reset them.
void end_word() {
  if (!arg_going) return;
  util::obstack_1grow(&obstack, 0);
  const char *word = static_cast<const char *>(util::obstack_finish(&obstack));
  // The lookup comes before the word is stored, so the path that was found, and not the written
  // name, reaches the command.
  if (this_is_library_file) word = find_file(word);
  store_arg(word, delete_this_arg, this_is_output_file);
  if (this_is_output_file) outfiles[input_file_number] = word;
}

// A text added as one piece, then ended as a word of its own.
void literal_word(const char *text) {
  // The text is added literally, so a '%' or a blank inside a file name is not interpreted. The
  // blank that follows is a template blank: it stores the word and clears the word flags.
  do_spec_1(text, true, nullptr);
  do_spec_1(" ", false, nullptr);
}

// Expands a template held under a name; a null text counts as empty and successful. The depth
// check stops a chain of references that never ends, and the expansion count stops a wide one: if
// each of 30 templates refers twice to the next, the depth stays at 30 while the work passes a
// thousand million expansions.
int expand_named(const char *name, const char *text) {
  if (!text) return 0;
  if (spec_depth >= max_spec_depth) fatal("spec `%s' refers to itself without end", name);
  if (++expansions > max_expansions) fatal("spec `%s' expands without end", name);
  spec_depth++;
  int value = do_spec_1(text, false, nullptr);
  spec_depth--;
  return value;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Skips a word that the predefines filters drop.
const char *skip_word(const char *y) {
  while (*y && !is_blank(*y)) y++;
  return y;
}

// True for names starting with "__" or with '_' and a capital: "_MIPSEB" is one, "_mips" and
// "mips" are not. name[1] is read only after a '_', so an empty name at the end of a text is not
// overrun.
bool system_name(const char *name) {
  return name[0] == '_' && (name[1] == '_' || std::isupper(static_cast<unsigned char>(name[1])));
}

// The -D words of the predefines (and the blanks between them).
char *predefines_plain() {
  // Words are copied or dropped but never lengthened, so the length of the source is enough.
  char *buf = static_cast<char *>(xmalloc(std::strlen(cpp_predefines) + 1));
  char *x = buf;
  for (const char *y = cpp_predefines; *y;) {
    if (y[0] == '-' && y[1] == 'D') {
      while (*y && !is_blank(*y)) *x++ = *y++;
    } else if (is_blank(*y)) {
      *x++ = *y++;
    } else {
      // This position is neither blank nor the end, so skip_word() moves at least one character
      // and the loop cannot stall.
      y = skip_word(y);
    }
  }
  *x = 0;
  return buf;
}

// The three converted forms: names wrapped in "__" (system names as they are), the
// "__"-prefixed forms of the user names, and the -A words.
char *predefines_converted() {
  size_t len = std::strlen(cpp_predefines);
  // The worst case is a bare "-D": its 2 characters become 6 in the first pass and 4 in the
  // second, five times the length. Six times therefore holds all three passes, and the extra 8
  // cover the two separating blanks and the final null.
  char *buf = static_cast<char *>(xmalloc(len * 6 + 8));
  char *x = buf;
  for (const char *y = cpp_predefines; *y;) {
    // First pass: "-Dmips" gives "-D__mips__", and "-DX=1" gives "-D__X__=1" because the closing
    // underscores go before the '='. "-D_MIPSEB" is copied unchanged.
    if (y[0] == '-' && y[1] == 'D') {
      y += 2;
      const char *name = y;
      while (*y && *y != '=' && !is_blank(*y)) y++;
      bool sys = system_name(name);
      std::memcpy(x, sys ? "-D" : "-D__", sys ? 2 : 4);
      x += sys ? 2 : 4;
      std::memcpy(x, name, y - name);
      x += y - name;
      if (!sys) *x++ = '_', *x++ = '_';
      while (*y && !is_blank(*y)) *x++ = *y++;
    } else if (is_blank(*y)) {
      *x++ = *y++;
    } else {
      y = skip_word(y);
    }
  }
  *x++ = ' ';
  for (const char *y = cpp_predefines; *y;) {
    if (y[0] == '-' && y[1] == 'D') {
      const char *name = y + 2;
      // The first pass has already written the system names as they are, so only user names get
      // the second form: "-Dmips" gives "-D__mips" here.
      if (system_name(name)) {
        y = skip_word(y);
        continue;
      }
      std::memcpy(x, "-D__", 4);
      x += 4;
      y = name;
      while (*y && !is_blank(*y)) *x++ = *y++;
    } else if (is_blank(*y)) {
      *x++ = *y++;
    } else {
      y = skip_word(y);
    }
  }
  *x++ = ' ';
  for (const char *y = cpp_predefines; *y;) {
    if (y[0] == '-' && y[1] == 'A') {
      while (*y && !is_blank(*y)) *x++ = *y++;
    } else if (is_blank(*y)) {
      *x++ = *y++;
    } else {
      y = skip_word(y);
    }
  }
  *x = 0;
  return buf;
}

// A copy of TEXT with each "-DNAME" turned into "-D__NAME__".
char *convert_defines(const char *text) {
  // Three times the length is exactly enough for the worst case, a bare "-D" that turns into the 6
  // characters "-D____". The name also stops at '}' because TEXT is a template: "%{EL:-DMIPSEL}"
  // has to become "%{EL:-D__MIPSEL__}" with its brace outside the name.
  char *buf = static_cast<char *>(xmalloc(std::strlen(text) * 3 + 1));
  char *x = buf;
  for (const char *y = text; *y;) {
    if (y[0] == '-' && y[1] == 'D') {
      std::memcpy(x, "-D__", 4);
      x += 4;
      y += 2;
      while (*y && *y != '=' && !is_blank(*y) && *y != '}') *x++ = *y++;
      *x++ = '_', *x++ = '_';
    } else {
      *x++ = *y++;
    }
  }
  *x = 0;
  return buf;
}

// One number of compiler_version: the first, or with SECOND the one after the '.'.
void version_number(bool second) {
  const char *v = compiler_version;
  const char *q = v;
  while (*q && !std::isdigit(static_cast<unsigned char>(*q))) q++;
  // The number must open the string or follow a '-', so both "2.8.1" and "name-2.8.1" are
  // accepted. From either, the first number is 2 and the second is 8.
  if (q > v && q[-1] != '-') fatal("invalid version number `%s'", compiler_version);
  if (second) {
    while (std::isdigit(static_cast<unsigned char>(*q))) q++;
    if (*q != '.') fatal("invalid version number `%s'", compiler_version);
    q++;
  }
  const char *start = q;
  while (std::isdigit(static_cast<unsigned char>(*q))) q++;
  if (*q && *q != ' ' && *q != '.' && *q != '-')
    fatal("invalid version number `%s'", compiler_version);
  grow(start, static_cast<size_t>(q - start));
}

// The -L options for the start-file directories that exist.
void library_directories() {
  // For each prefix the multilib directories come before the plain ones. The order matters because
  // a linker searches -L directories in the order given, and the more specific libraries have to
  // be found first.
  for (search_path_entry *pl = startfile_prefixes.first; pl; pl = pl->next) {
    const char *prefix = pl->prefix;
    if (multilib_dir) {
      if (machine_suffix) {
        char *dir = concat(prefix, machine_suffix, multilib_dir, nullptr);
        if (is_directory(dir, "", true)) {
          // No blank follows "-L", so the directory added next joins it in a single word.
          do_spec_1("-L", false, nullptr);
          literal_word(dir);
        }
        // Freeing is possible because do_spec_1() has copied the characters into the obstack.
        std::free(dir);
      }
      if (!pl->require_machine_suffix && is_directory(prefix, multilib_dir, true)) {
        char *dir = concat(prefix, multilib_dir, nullptr);
        do_spec_1("-L", false, nullptr);
        literal_word(dir);
        std::free(dir);
      }
    }
    if (machine_suffix && is_directory(prefix, machine_suffix, true)) {
      char *dir = concat(prefix, machine_suffix, nullptr);
      size_t len = std::strlen(dir);
      if (len && dir[len - 1] == '/') dir[len - 1] = 0;
      do_spec_1("-L", false, nullptr);
      literal_word(dir);
      std::free(dir);
    }
    if (!pl->require_machine_suffix && is_directory(prefix, "", true)) {
      char *dir = save_string(prefix);
      size_t len = std::strlen(dir);
      if (len && dir[len - 1] == '/') dir[len - 1] = 0;
      do_spec_1("-L", false, nullptr);
      literal_word(dir);
      std::free(dir);
    }
  }
}

bool check_live_switch(int i, int prefix_length) {
  const char *name = switches[i].name;
  // A filter with at most one letter before the star, such as "f*", takes the whole family.
  // Overridden switches pass too and nothing is recorded in live.
  if (prefix_length >= 0 && prefix_length <= 1) return true;
  if (switches[i].live != 0) return switches[i].live > 0;

  bool overridden = false;
  switch (name[0]) {
    // Any later -O switch cancels this one: of "-O2 -O0" only -O0 is live.
    case 'O':
      for (int j = i + 1; j < n_switches && !overridden; j++)
        if (switches[j].name[0] == 'O') overridden = true;
      break;
    case 'W':
    case 'f':
    case 'm':
      // For "fno-inline", name + 4 is "inline", which is compared with a later "finline" past its
      // first letter. The other branch makes the same comparison the other way round.
      if (std::strncmp(name + 1, "no-", 3) == 0) {
        for (int j = i + 1; j < n_switches && !overridden; j++)
          if (switches[j].name[0] == name[0] && std::strcmp(switches[j].name + 1, name + 4) == 0)
            overridden = true;
      } else {
        for (int j = i + 1; j < n_switches && !overridden; j++)
          if (switches[j].name[0] == name[0] && std::strncmp(switches[j].name + 1, "no-", 3) == 0 &&
              std::strcmp(switches[j].name + 4, name + 1) == 0)
            overridden = true;
      }
      break;
    default:
      break;
  }
  if (overridden) {
    switches[i].live = -1;
    // An overridden switch may never reach give_switch(), which sets this mark for the others.
    switches[i].recognised = 1;
    return false;
  }
  switches[i].live = 1;
  return true;
}

void give_switch(int i, bool omit_first_word, bool include_blanks) {
  if (!omit_first_word) {
    do_spec_1("-", false, nullptr);
    do_spec_1(switches[i].name, true, nullptr);
  }
  if (switches[i].args)
    for (const char **a = switches[i].args; *a; a++) {
      // With blanks, switch "o" and argument "x" become the two words "-o" and "x"; without them
      // they join into "-ox".
      if (include_blanks) do_spec_1(" ", false, nullptr);
      do_spec_1(*a, true, nullptr);
    }
  do_spec_1(" ", false, nullptr);
  switches[i].recognised = 1;
}

// The body is a slice of a longer text while do_spec_1() reads up to a null, hence the copy.
// Conditionals share spec_depth with named templates, so a recursion that alternates between the
// two is bounded as well.
int expand_body(const char *body, size_t length, const char *matched_part) {
  if (spec_depth >= max_spec_depth) fatal("spec conditionals nested too deeply");
  spec_depth++;
  char *text = save_string(body, length);
  int value = do_spec_1(text, false, matched_part);
  std::free(text);
  spec_depth--;
  return value;
}

bool prefix_match(int i, const char *filter, size_t length) {
  return std::strncmp(switches[i].name, filter, length) == 0;
}
// After a prefix match the name has at least LENGTH characters, so reading name[length] stays
// inside it.
bool exact_match(int i, const char *filter, size_t length) {
  return prefix_match(i, filter, length) && switches[i].name[length] == 0;
}

// The conditional starting at P (just after "%{"); the position after its '}', or null
// when its body failed.
const char *handle_braces(const char *p) {
  // The marks are recognised in this order only: '^', '|', '!', '.'. '^' joins arguments to their
  // switch, '|' asks for "-" when the condition fails, '!' negates, and '.' tests the input's
  // suffix instead of a switch.
  bool include_blanks = true, pipe_p = false, negate = false, suffix = false;
  if (*p == '^') include_blanks = false, p++;
  if (*p == '|') pipe_p = true, p++;
  if (*p == '!') negate = true, p++;
  if (*p == '.') {
    if (pipe_p) invalid_spec("(`|' with a suffix test)");
    suffix = true;
    p++;
  }
  const char *filter = p;
  while (*p && *p != ':' && *p != '}') p++;
  if (!*p) invalid_spec("(a conditional without its `}')");
  size_t flen = static_cast<size_t>(p - filter);

  const char *body = nullptr;
  size_t blen = 0;
  const char *end;
  if (*p == ':') {
    const char *q = p + 1;
    // Braces are counted so that nested conditionals stay inside the body. The loop ends with q
    // just after the matching '}': in "S:-S}" the filter is "S", the body is the 2 characters
    // "-S", and end is the position after the brace.
    for (int depth = 1; depth > 0; q++) {
      if (!*q) invalid_spec("(a conditional without its `}')");
      if (*q == '{') depth++;
      else if (*q == '}') depth--;
    }
    body = p + 1;
    blen = static_cast<size_t>(q - 1 - body);
    end = q;
  } else {
    end = p + 1;
  }

  if (suffix) {
    if (!body) invalid_spec("(a suffix test without a body)");
    const char *sfx = input_suffix ? input_suffix : "";
    // The lengths are compared as well, because strncmp() alone would let the filter "c" match the
    // suffix "cc". The '.' is not part of the filter, so input_suffix is compared without one.
    bool found = std::strlen(sfx) == flen && std::strncmp(sfx, filter, flen) == 0;
    if (found != negate && expand_body(body, blen, nullptr) != 0) return nullptr;
    return end;
  }

  bool star = flen > 0 && filter[flen - 1] == '*';
  // A starred filter without a body passes on all matching switches, in the order of the switches
  // array.
  if (star && !body) {
    for (int i = 0; i < n_switches; i++)
      if (prefix_match(i, filter, flen - 1) &&
          check_live_switch(i, static_cast<int>(flen - 1)))
        give_switch(i, false, include_blanks);
    return end;
  }

  int found = -1;
  if (star) {
    bool has_star = false;
    // A body that uses %* is expanded once for each matching live switch; without %* one match is
    // enough and the body is expanded once. Writing the bound as k + 1 avoids a wrap when the body
    // is empty.
    for (size_t k = 0; k + 1 < blen; k++)
      if (body[k] == '%' && body[k + 1] == '*') has_star = true;
    if (!negate && has_star) {
      for (int i = 0; i < n_switches; i++)
        if (prefix_match(i, filter, flen - 1) && check_live_switch(i, -1)) {
          // For the filter "mcpu=*" and the switch "mcpu=r4650", flen - 1 is 5 and %* stands for
          // "r4650". give_switch() then adds just the switch's separate arguments, since the body
          // has dealt with its name.
          if (expand_body(body, blen, switches[i].name + flen - 1) != 0) return nullptr;
          give_switch(i, true, true);
        }
      return end;
    }
    for (int i = 0; i < n_switches && found < 0; i++)
      if (prefix_match(i, filter, flen - 1) &&
          check_live_switch(i, static_cast<int>(flen - 1)))
        found = i;
  } else {
    for (int i = 0; i < n_switches && found < 0; i++)
      if (exact_match(i, filter, flen) && check_live_switch(i, -1)) found = i;
  }

  // The body is used when exactly one of "found" and "negated" holds. With "%{|!pipe:%g.s}" and
  // -pipe given, both hold, so the '|' branch below puts "-" in place of the file name.
  if ((found >= 0) != negate) {
    if (!body) {
      // A negated test without a body has no switch to substitute: nothing to add.
      if (found >= 0) give_switch(found, false, include_blanks);
    } else if (expand_body(body, blen, nullptr) != 0) {
      return nullptr;
    }
  } else if (pipe_p) {
    do_spec_1("-", false, nullptr);
  }
  return end;
}

// %(NAME) and %[NAME]: the name runs to the first ')' or ']'.
const char *named_spec(const char *p, bool convert, int *value) {
  const char *name = p;
  while (*p && *p != ')' && *p != ']') p++;
  int length = static_cast<int>(p - name);
  if (*p) p++;
  *value = 0;
  spec_entry *sl = find_spec(name, length);
  // An unknown name expands to nothing and is not an error.
  if (!sl) return p;
  if (convert) {
    char *text = convert_defines(*sl->text);
    *value = expand_named(sl->name, text);
    std::free(text);
  } else {
    *value = expand_named(sl->name, *sl->text);
  }
  return p;
}

}  // namespace

// LENGTH must be at least 1: clear_args() writes the first slot at once, and store_arg() grows the
// buffer by doubling, which would leave 0 at 0.
void init_argbuf(int length) {
  argbuf_length = length;
  argbuf = static_cast<const char **>(xmalloc(argbuf_length * sizeof(char *)));
  clear_args();
}

const char *find_file(const char *name) {
  if (multilib_dir) {
    char *tried = concat(multilib_dir, dir_separator_str, name, nullptr);
    char *found = find_a_file(&startfile_prefixes, tried, R_OK);
    std::free(tried);
    if (found) return found;
  }
  // The path found is not freed here, because end_word() puts the result straight into the
  // command.
  char *found = find_a_file(&startfile_prefixes, name, R_OK);
  return found ? found : name;
}

int do_spec(const char *spec) {
  clear_args();
  clear_word_flags();
  input_from_pipe = 0;
  expansions = 0;
  // A word left unfinished by an earlier text must not start the first word here.
  util::obstack_blank_fast(&obstack, -static_cast<std::ptrdiff_t>(util::obstack_object_size(&obstack)));

  int value = do_spec_1(spec, false, nullptr);
  if (value == 0) {
    // A "|" at the very end has no command after it to read the output, so it is removed. Commands
    // ended by a newline have already run inside do_spec_1(); what is left in argbuf runs here.
    if (argbuf_index > 0 && std::strcmp(argbuf[argbuf_index - 1], "|") == 0)
      argbuf[--argbuf_index] = nullptr;
    if (argbuf_index > 0) value = execute();
  }
  return value;
}

int do_spec_1(const char *spec, bool literal, const char *matched_part) {
  const char *p = spec;
  while (*p) {
    char c = *p++;
    // Literal text skips all interpretation, so blanks, newlines and '%' become part of the word.
    if (literal) {
      util::obstack_1grow(&obstack, c);
      arg_going = 1;
      continue;
    }
    switch (c) {
      case '\n': {
        end_word();
        arg_going = 0;
        // A command ending in "|" may continue on the next line. With -pipe among the switches the
        // words stay in argbuf and the next line extends the pipeline; otherwise the "|" is
        // removed and the command runs by itself.
        if (argbuf_index > 0 && std::strcmp(argbuf[argbuf_index - 1], "|") == 0) {
          int i = 0;
          while (i < n_switches && std::strcmp(switches[i].name, "pipe") != 0) i++;
          if (i < n_switches) {
            switches[i].recognised = 1;
            input_from_pipe = 1;
            break;
          }
          argbuf[--argbuf_index] = nullptr;
        }
        if (argbuf_index > 0) {
          int value = execute();
          if (value) return value;
        }
        clear_args();
        clear_word_flags();
        input_from_pipe = 0;
        break;
      }
      // Ends the word before it and starts a new one. A blank or newline has to follow, because
      // the pipeline tests compare the whole word with "|".
      case '|':
        end_word();
        util::obstack_1grow(&obstack, '|');
        arg_going = 1;
        break;
      case ' ':
      case '\t':
        end_word();
        clear_word_flags();
        break;
      case '\\':
        if (*p) {
          util::obstack_1grow(&obstack, *p++);
          arg_going = 1;
        }
        break;
      case '%': {
        char code = *p;
        if (!code) fatal("Invalid specification!  Bug in cc.");
        p++;
        int value = 0;
        switch (code) {
          case 'b': grow(input_basename, static_cast<size_t>(basename_length)); break;
          case 'd': delete_this_arg = 2; break;
          case 'D': library_directories(); break;
          case 'e': {
            // The message runs to the end of the line or of the text. Inside a conditional the
            // text is the copy made by expand_body(), so the message stops before the closing
            // brace.
            const char *q = p;
            while (*p && *p != '\n') p++;
            char *message = save_string(q, static_cast<size_t>(p - q));
            error("%s", message);
            std::free(message);
            return -1;
          }
          case 'g':
          case 'u':
          case 'U':
            if (save_temps_flag) {
              grow(input_basename, static_cast<size_t>(basename_length));
              // Saved files are named after the input and must survive, so this also cancels a %d
              // given earlier in the same word.
              delete_this_arg = 0;
            } else {
              grow(temp_filename, static_cast<size_t>(temp_filename_length));
              if (code == 'u' || code == 'U') {
                // %u takes a new number and %U repeats the last one, so "%u.s" in one command and
                // "%U.s" in the next name the same file.
                if (code == 'u') unique++;
                char buff[16];
                std::snprintf(buff, sizeof buff, "%d", unique);
                grow(buff);
              }
              delete_this_arg = 1;
            }
            break;
          case 'i': grow(input_filename, static_cast<size_t>(input_filename_length)); break;
          case 'I': {
            if (zorc_exec_prefix) {
              literal_word("-iprefix");
              literal_word(zorc_exec_prefix);
            }
            for (search_path_entry *pl = include_prefixes.first; pl; pl = pl->next) {
              literal_word("-isystem");
              literal_word(pl->prefix);
            }
            break;
          }
          case 'o':
            for (int i = 0; i < n_infiles; i++)
              if (outfiles[i]) store_arg(outfiles[i], 0, 0);
            break;
          case 'O': grow(".o", 2); break;
          // %s and %w act when the word ends, so they may stand anywhere inside it.
          case 's': this_is_library_file = 1; break;
          case 'w': this_is_output_file = 1; break;
          case 'W': {
            if (*p != '{') invalid_spec("(%W without `{')");
            long before = stored_words;
            p = handle_braces(p + 1);
            if (!p) return -1;
            // The last word stored is the one registered: when %W{o*} adds "-o" and "out", that is
            // "out". The index is tested too, because a command that ended inside the conditional
            // leaves argbuf empty.
            if (stored_words != before && argbuf_index > 0)
              record_temp_file(argbuf[argbuf_index - 1], false, true);
            break;
          }
          case 'x': {
            if (*p != '{') invalid_spec("(%x without `{')");
            const char *q = ++p;
            while (*p && *p != '}') p++;
            if (!*p) invalid_spec("(%x without its `}')");
            char *text = save_string(q, static_cast<size_t>(p - q));
            p++;
            bool seen = false;
            for (int i = 0; i < n_linker_options && !seen; i++)
              seen = std::strcmp(linker_options[i], text) == 0;
            // A text recorded before is not added again, so expanding the same template for
            // several inputs leaves one copy. A new text stays allocated because linker_options
            // keeps the pointer.
            if (seen) {
              std::free(text);
              break;
            }
            linker_options = static_cast<const char **>(
                xrealloc(linker_options, (n_linker_options + 1) * sizeof(char *)));
            linker_options[n_linker_options++] = text;
            break;
          }
          case 'X':
            for (int i = 0; i < n_linker_options; i++) literal_word(linker_options[i]);
            break;
          case 'Y':
            for (int i = 0; i < assembler_options.count; i++)
              literal_word(assembler_options.items[i]);
            break;
          case 'Z':
            for (int i = 0; i < preprocessor_options.count; i++)
              literal_word(preprocessor_options.items[i]);
            break;
          // These codes read the variables directly instead of calling find_spec(). Replacements
          // from a specs file still take effect, because set_spec() writes through the list entry
          // into the same variable.
          case '1': value = expand_named("drell", drell_spec); break;
          case '2': value = expand_named("drellplus", drellplus_spec); break;
          case 'a': value = expand_named("asm", asm_spec); break;
          case 'A': value = expand_named("asm_final", asm_final_spec); break;
          case 'c': value = expand_named("signed_char", signed_char_spec); break;
          case 'C': value = expand_named("cpp", cpp_spec); break;
          case 'E': value = expand_named("endfile", endfile_spec); break;
          case 'G': value = expand_named("libzorc", libzorc_spec); break;
          case 'l': value = expand_named("link", link_spec); break;
          case 'L': value = expand_named("lib", lib_spec); break;
          case 'S': value = expand_named("startfile", startfile_spec); break;
          case 'p': {
            char *text = predefines_plain();
            value = expand_named("predefines", text);
            std::free(text);
            break;
          }
          case 'P': {
            char *text = predefines_converted();
            value = expand_named("predefines", text);
            std::free(text);
            break;
          }
          case '(':
          case '[':
            p = named_spec(p, code == '[', &value);
            break;
          case 'v': {
            char which = *p;
            if (!which) invalid_spec("(%v at the end of a text)");
            p++;
            // "%v2" gives the second number; any other character after %v is consumed and gives
            // the first.
            version_number(which == '2');
            break;
          }
          case '{':
            p = handle_braces(p);
            if (!p) return -1;
            break;
          case '%': util::obstack_1grow(&obstack, '%'); break;
          case '*':
            if (matched_part) literal_word(matched_part);
            break;
          case '|':
            // The previous command feeds this one through a pipe, so "-" takes the place of an
            // input file name.
            if (input_from_pipe) do_spec_1("-", false, nullptr);
            break;
          default:
            fatal("spec failure: unrecognized spec option `%c'", code);
        }
        if (value) return value;
        break;
      }
      default:
        util::obstack_1grow(&obstack, c);
        arg_going = 1;
        break;
    }
  }
  return 0;
}
