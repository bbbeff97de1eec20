// Long options are rewritten into the short forms the templates test; every short option
// is copied together with the words it takes, so that the second reading of the
// command line sees them unchanged.
#include "driver/options.h"

#include <cstring>

#include "driver/compilers.h"
#include "driver/specs.h"
#include "driver/zorc.h"

// Argument letters: "a" takes an argument (joined with '=' or the next word), "o" may
// take one joined with '=', "j" joins it to the short form, "*" the long name is a
// prefix and the rest of the word is the argument. Order matters: the first row that
// fits wins, and an abbreviation is checked against the later rows only.
const option_map_row option_map[] = {
    {"--all-warnings", "-Wall", nullptr},
    {"--ansi", "-ansi", nullptr},
    {"--assemble", "-S", nullptr},
    {"--assert", "-A", "a"},
    {"--comments", "-C", nullptr},
    {"--compile", "-c", nullptr},
    {"--debug", "-g", "oj"},
    {"--define-macro", "-D", "aj"},
    {"--dependencies", "-M", nullptr},
    {"--dump", "-d", "a"},
    {"--dumpbase", "-dumpbase", "a"},
    {"--entry", "-e", nullptr},
    {"--extra-warnings", "-W", nullptr},
    {"--for-assembler", "-Wa", "a"},
    {"--for-linker", "-Xlinker", "a"},
    {"--force-link", "-u", "a"},
    {"--imacros", "-imacros", "a"},
    {"--include", "-include", "a"},
    {"--include-barrier", "-I-", nullptr},
    {"--include-directory", "-I", "aj"},
    {"--include-directory-after", "-idirafter", "a"},
    {"--include-prefix", "-iprefix", "a"},
    {"--include-with-prefix", "-iwithprefix", "a"},
    {"--include-with-prefix-before", "-iwithprefixbefore", "a"},
    {"--include-with-prefix-after", "-iwithprefix", "a"},
    {"--language", "-x", "a"},
    {"--library-directory", "-L", "a"},
    {"--machine", "-m", "aj"},
    {"--machine-", "-m", "*j"},
    {"--no-line-commands", "-P", nullptr},
    {"--no-precompiled-includes", "-noprecomp", nullptr},
    {"--no-standard-includes", "-nostdinc", nullptr},
    {"--no-standard-libraries", "-nostdlib", nullptr},
    {"--no-warnings", "-w", nullptr},
    {"--optimize", "-O", "oj"},
    {"--output", "-o", "a"},
    {"--pedantic", "-pedantic", nullptr},
    {"--pedantic-errors", "-pedantic-errors", nullptr},
    {"--pipe", "-pipe", nullptr},
    {"--prefix", "-B", "a"},
    {"--preprocess", "-E", nullptr},
    {"--print-search-dirs", "-print-search-dirs", nullptr},
    {"--print-file-name", "-print-file-name=", "aj"},
    {"--print-libzorc-file-name", "-print-libzorc-file-name", nullptr},
    {"--print-missing-file-dependencies", "-MG", nullptr},
    {"--print-multi-lib", "-print-multi-lib", nullptr},
    {"--print-multi-directory", "-print-multi-directory", nullptr},
    {"--print-prog-name", "-print-prog-name=", "aj"},
    {"--profile", "-p", nullptr},
    {"--profile-blocks", "-a", nullptr},
    {"--quiet", "-q", nullptr},
    {"--save-temps", "-save-temps", nullptr},
    {"--shared", "-shared", nullptr},
    {"--silent", "-q", nullptr},
    {"--specs", "-specs=", "aj"},
    {"--static", "-static", nullptr},
    {"--symbolic", "-symbolic", nullptr},
    {"--target", "-b", "a"},
    {"--trace-includes", "-H", nullptr},
    {"--traditional", "-traditional", nullptr},
    {"--traditional-cpp", "-traditional-cpp", nullptr},
    {"--trigraphs", "-trigraphs", nullptr},
    {"--undefine-macro", "-U", "aj"},
    {"--use-version", "-V", "a"},
    {"--user-dependencies", "-MM", nullptr},
    {"--verbose", "-v", nullptr},
    {"--version", "-dumpversion", nullptr},
    {"--warn-", "-W", "*j"},
    {"--write-dependencies", "-MD", nullptr},
    {"--write-user-dependencies", "-MMD", nullptr},
    {"--", "-f", "*j"},
};
const int option_map_size = sizeof option_map / sizeof option_map[0];
// Adding or removing a row means changing this count too, so the table cannot change size
// unnoticed.
static_assert(sizeof option_map / sizeof option_map[0] == 71);

namespace {

constexpr const char one_letter_with_arg[] = "DUoeTuImxLAG";

constexpr const char *const word_with_arg[] = {
    "Tdata",   "Ttext",       "Tbss",       "include",           "imacros", "aux-info",
    "idirafter", "iprefix", "iwithprefix", "iwithprefixbefore", "isystem", "specs",
};

// The translated vector lives as long as the run: switches point into it.
const char **translated;

// Accepts a null arg_info, which stands for a row that takes no argument.
bool has(const char *info, char letter) { return info && std::strchr(info, letter); }

}  // namespace

// An option with its argument joined counts as 0: "-o" answers 1, while "-ofile" has a third
// character and answers 0. The test of word[1] must come before strchr, which would otherwise find
// the string's terminating null for a lone "-".
int switch_takes_arg(const char *word) {
  if (word[0] == '-' && word[1] && !word[2] && std::strchr(one_letter_with_arg, word[1]))
    return 1;
  if (word[0] == '-' && word[1] && word[2])
    for (const char *w : word_with_arg)
      if (std::strcmp(word + 1, w) == 0) return 1;
  return 0;
}

// Walks the words once, with i reading argv and n writing the new vector. Words are shared with
// the old vector, except joined forms, which concat builds.
void translate_options(int *argcp, const char *const **argvp) {
  int argc = *argcp;
  const char *const *argv = *argvp;
  // One word can become two, as "--output=x" becomes "-o" and "x", so twice argc is the upper
  // bound; the extra room holds the closing null.
  auto **out = translated = static_cast<const char **>(xmalloc((2 * argc + 4) * sizeof(char *)));
  int n = 0;
  out[n++] = argv[0];

  int i = 1;
  while (i < argc) {
    const char *word = argv[i];
    if (word[0] != '-') {
      out[n++] = word;
      i++;
      continue;
    }
    if (word[1] != '-') {
      int take = switch_takes_arg(word);
      // switch_takes_arg does not count -B, -b, -V or -Xlinker, yet the word after them must be
      // copied untouched. Otherwise "-Xlinker --version" would have its second word rewritten to
      // -dumpversion.
      if (!take && (std::strcmp(word, "-B") == 0 || std::strcmp(word, "-b") == 0 ||
                    std::strcmp(word, "-V") == 0 || std::strcmp(word, "-x") == 0 ||
                    std::strcmp(word, "-Xlinker") == 0))
        take = 1;
      out[n++] = word;
      // When the command line ends before the expected word, the option is copied alone and
      // nothing is reported here.
      i++;
      while (take-- > 0 && i < argc) out[n++] = argv[i++];
      continue;
    }

    // A long option: find the first row that fits.
    size_t wlen = std::strlen(word);
    int row = 0;
    const char *arg = nullptr;
    bool drop = false;
    // Compares only the shorter of the two lengths, so a row can fit as an abbreviation, exactly,
    // or as the beginning of a longer word. The last row, "--", catches longer words that no
    // earlier row took: "--unroll-loops" becomes "-funroll-loops".
    for (; row < option_map_size; row++) {
      const option_map_row &r = option_map[row];
      size_t nlen = std::strlen(r.long_name);
      size_t cmp = wlen < nlen ? wlen : nlen;
      if (std::strncmp(word, r.long_name, cmp) != 0) continue;
      // The word is an abbreviation of this name. "--verb" fits only --verbose, but "--ver" also
      // fits the later --version and is dropped with an error.
      if (wlen < nlen) {
        bool ambiguous = false;
        for (int j = row + 1; j < option_map_size; j++)
          if (std::strlen(option_map[j].long_name) >= wlen &&
              std::strncmp(option_map[j].long_name, word, wlen) == 0)
            ambiguous = true;
        if (ambiguous) {
          error("Ambiguous abbreviation %s", word);
          drop = true;
          break;
        }
      }
      // An exact name or a unique abbreviation ends the search with arg still null. A '*' row
      // needs text after its name, so "--warn-" alone is incomplete.
      if (wlen <= nlen) {
        if (has(r.arg_info, '*')) {
          error("Incomplete `%s' option", r.long_name);
          drop = true;
        }
        break;
      }
      // The argument may be empty: "--output=" leaves arg pointing at an empty string, not null,
      // so the next word is not taken for it.
      if (word[nlen] == '=') {
        arg = word + nlen + 1;
        break;
      }
      // For "--machine-foo" the --machine row is passed over, because '-' follows the name and the
      // row has no '*'; the --machine- row then gives "foo" and the result is "-mfoo".
      if (has(r.arg_info, '*')) {
        arg = word + nlen;
        break;
      }
      // Longer than this name with something else after it: not this row.
    }
    // Steps past the option before any error exit, so a dropped word cannot be read again.
    i++;
    if (drop || row == option_map_size) continue;

    const option_map_row &r = option_map[row];
    // The next word is taken whatever it looks like, even with a leading '-'. With no word left,
    // the option itself is left out of the new vector.
    if (has(r.arg_info, 'a') && !arg) {
      if (i < argc) {
        arg = argv[i++];
      } else {
        error("Missing argument to `%s' option", r.long_name);
        continue;
      }
    } else if (arg && !has(r.arg_info, 'a') && !has(r.arg_info, '*') &&
               !has(r.arg_info, 'o')) {
      // Unlike a missing argument, an extra one costs only the argument: the option still goes out
      // in its short form.
      error("Extraneous argument to `%s' option", r.long_name);
      arg = nullptr;
    }

    // With 'j', "--optimize=2" becomes the single word "-O2"; without it, the short form and the
    // argument stay two words.
    if (arg && has(r.arg_info, 'j')) {
      out[n++] = concat(r.equivalent, arg, nullptr);
    } else if (arg) {
      out[n++] = r.equivalent;
      out[n++] = arg;
    } else {
      out[n++] = r.equivalent;
    }
  }
  out[n] = nullptr;
  *argcp = n;
  *argvp = out;
}

// Expects the text just after "%{" and reads the name up to ':' or '}', skipping a leading '|' or
// '!', since a negated test also makes a switch known. A condition starting with '.' names no
// switch and marks nothing. Marks are only ever set here, so repeated calls add up.
void validate_switches(const char *p) {
  if (*p == '|') p++;
  if (*p == '!') p++;
  if (*p == '.') return;
  const char *filter = p;
  while (*p && *p != ':' && *p != '}') p++;
  size_t len = static_cast<size_t>(p - filter);
  // A trailing '*' matches by prefix: "O*" compares one character and marks both "O" and "O2".
  if (len > 0 && filter[len - 1] == '*') {
    for (int i = 0; i < n_switches; i++)
      if (std::strncmp(switches[i].name, filter, len - 1) == 0) switches[i].recognised = 1;
  } else {
    // The check for the end of the name keeps "static" from marking a longer switch that merely
    // begins that way.
    for (int i = 0; i < n_switches; i++)
      if (std::strncmp(switches[i].name, filter, len) == 0 && switches[i].name[len] == 0)
        switches[i].recognised = 1;
  }
}

namespace {

// Null texts are accepted, so callers can pass empty table slots straight through.
void validate_text(const char *text) {
  if (!text) return;
  // Moves on by just the two characters of "%{", not past the closing brace, so nested conditions
  // are found: "%{a:%{b}}" marks a and b.
  for (const char *p = text; (p = std::strstr(p, "%{")) != nullptr;) {
    p += 2;
    validate_switches(p);
  }
}

}  // namespace

// Reads the texts as they stand at the time of the call, so the switches and the templates must be
// in place first. The compiler table is read up to its count or the first entry without a suffix.
void validate_all_switches() {
  for (int i = 0; i < n_compilers && compilers[i].suffix; i++)
    for (const char *text : compilers[i].spec) validate_text(text);
  for (spec_entry *sl = specs; sl; sl = sl->next) validate_text(*sl->text);
  validate_text(link_command_spec);
}
