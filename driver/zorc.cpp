// The compiler driver: start-up in its fixed order of steps, the reading of the command
// line, the per-input loop, the link, the deletion of files and the exit status.
#include "driver/zorc.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "driver/compilers.h"
#include "driver/multilib.h"
#include "driver/options.h"
#include "driver/paths.h"
#include "driver/spec.h"
#include "driver/specs.h"
#include "driver/temps.h"

// Turns one command line into a series of template expansions. process_command sorts the words
// into switches and infiles, compile_input expands the templates of the row found for each input
// through do_spec, and link_step expands the link template when no error has been counted. The
// steps talk through the globals below, so zorc_main's order matters: the suffixes need the final
// machine and version, the specs files need the suffixes, and the queries wait for both. Messages
// that let the run go on use error, while fatal cleans up and exits on the spot.
const char *programname = "zorc";
switch_entry *switches;
int n_switches;
input_file_entry *infiles;
int n_infiles;
const char **outfiles;
// One flag per input, set to 1 by compile_input when no compiler row matches, which leaves the
// file to the linker.
char *explicit_link_files;
// Decides whether the link runs, whether the failure queue is deleted at the end, and the exit
// status. error() does not raise it, so a caller whose message means failure must do that itself.
int error_count;
int signal_count;
// link_step compares the value before and after the link template; a change counts as the linker
// having run.
int execution_count;
int verbose_flag;
int save_temps_flag;
int print_search_dirs;
const char *print_file_name;
const char *print_prog_name;
int print_multi_lib;
int print_multi_directory;
text_list assembler_options;
text_list preprocessor_options;
// Entries are appended at the tail, so the files are read in command-line order.
user_specs_entry *user_specs_head;
user_specs_entry *user_specs_tail;
const char *spec_version = "2.8.1";
const char *spec_machine = "mips-unknown-ecoff";
const char *zorc_exec_prefix;
const char *version_string = "2.8.1";
const char *input_filename;
int input_filename_length;
const char *input_basename;
// Length of input_basename without its suffix; the text itself runs on to the end of the name, so
// it must be used together with this length.
int basename_length;
const char *input_suffix = "";
int input_file_number;

util::obstack obstack;
util::obstack multilib_obstack;
util::obstack collect_obstack;

namespace {

void vmessage(const char *format, va_list ap) {
  std::fprintf(stderr, "%s: ", programname);
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
}

}  // namespace

void error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
}

// Deletes the queued files before the directory, because rmdir succeeds only on an empty one. It
// never returns, which lets xmalloc and the option checks go on without a failure path.
void fatal(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
  delete_temp_files();
  remove_temp_dir();
  std::exit(1);
}

void pfatal_with_name(const char *name) {
  // errno is read before any other call can change it; a caller that cleans up first must restore
  // it, as make_temp_base does.
  const char *text = std::strerror(errno);
  fatal("%s: %s", name, text);
}

void perror_with_name(const char *name) {
  const char *text = std::strerror(errno);
  error("%s: %s", name, text);
}

void *xmalloc(std::size_t size) {
  // Zero is raised to one byte because malloc(0) may return null, which would look like exhausted
  // memory.
  void *p = std::malloc(size ? size : 1);
  if (!p) fatal("virtual memory exhausted");
  return p;
}

void *xrealloc(void *block, std::size_t size) {
  // A null block is accepted as a first allocation; text_list_add relies on this for an empty
  // list.
  void *p = block ? std::realloc(block, size ? size : 1) : std::malloc(size ? size : 1);
  if (!p) fatal("virtual memory exhausted");
  return p;
}

// The argument list must end in a null pointer, which is the sole end mark. The first walk adds up
// the lengths and the second copies: "ab" and "/" give 3, so 4 bytes are allocated. The caller
// owns the result.
char *concat(const char *first, ...) {
  size_t length = 0;
  va_list ap;
  va_start(ap, first);
  for (const char *s = first; s; s = va_arg(ap, const char *)) length += std::strlen(s);
  va_end(ap);
  char *result = static_cast<char *>(xmalloc(length + 1));
  char *end = result;
  va_start(ap, first);
  for (const char *s = first; s; s = va_arg(ap, const char *)) {
    size_t n = std::strlen(s);
    std::memcpy(end, s, n);
    end += n;
  }
  va_end(ap);
  *end = 0;
  return result;
}

char *save_string(const char *text, std::size_t length) {
  char *result = static_cast<char *>(xmalloc(length + 1));
  std::memcpy(result, text, length);
  result[length] = 0;
  return result;
}

char *save_string(const char *text) { return save_string(text, std::strlen(text)); }

void text_list_add(text_list *list, const char *text) {
  // Keeps one slot free for the closing null. A room of 8 holds 7 items; adding the eighth finds 7
  // + 1 >= 8 and doubles the room to 16. The list stores the pointer itself, so the text must
  // outlive it.
  if (list->count + 1 >= list->room) {
    list->room = list->room ? list->room * 2 : 8;
    list->items = static_cast<const char **>(xrealloc(list->items, list->room * sizeof(char *)));
  }
  list->items[list->count++] = text;
  list->items[list->count] = nullptr;
}

const char *convert_filename(const char *name, bool do_exe) {
  // A program name without a '.' in its last component would get the host's program
  // suffix here; this host's suffix is empty, so every name stays as given.
  (void)do_exe;
  return name;
}

namespace {

bool starts_with(const char *word, const char *prefix) {
  return std::strncmp(word, prefix, std::strlen(prefix)) == 0;
}

// Appends the pieces of a ':'-separated path list as directories ending in '/'.
void add_path_pieces(search_path *list, const char *value) {
  const char *p = value;
  for (;;) {
    const char *start = p;
    while (*p && *p != ':') p++;
    char *piece;
    // An empty piece means the current directory, also at the start or end of the list. "a::b/"
    // gives "a/", "./" and "b/", and an empty value gives one "./".
    if (p == start)
      piece = save_string("./");
    else if (p[-1] == '/')
      piece = save_string(start, static_cast<size_t>(p - start));
    else {
      char *raw = save_string(start, static_cast<size_t>(p - start));
      piece = concat(raw, "/", nullptr);
      std::free(raw);
    }
    add_prefix(list, piece, nullptr, false, 0, nullptr);
    std::free(piece);
    if (!*p) break;
    p++;
  }
}

// Each piece is copied because the argument is not cut at its commas. Empty pieces are kept:
// "-a,,b" gives "-a", "" and "b".
void split_commas(text_list *list, const char *text) {
  const char *p = text;
  for (;;) {
    const char *start = p;
    while (*p && *p != ',') p++;
    text_list_add(list, save_string(start, static_cast<size_t>(p - start)));
    if (!*p) break;
    p++;
  }
}

// optional non-digits ending in '-', digits, '.', digits, then the end, ' ', '.' or '-'.
bool valid_version(const char *v) {
  const char *q = v;
  while (*q && !std::isdigit(static_cast<unsigned char>(*q))) q++;
  if (!*q) return false;
  // Text before the number must end in '-': "abc-2.7" passes and "abc2.7" does not.
  if (q > v && q[-1] != '-') return false;
  while (std::isdigit(static_cast<unsigned char>(*q))) q++;
  if (*q != '.') return false;
  q++;
  if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  while (std::isdigit(static_cast<unsigned char>(*q))) q++;
  // What follows the second number is not examined further, so "2.8.1" is accepted at its second
  // '.'.
  return !*q || *q == ' ' || *q == '.' || *q == '-';
}

// The value of -B, -V, -b, -x: joined to the word, or the next argument.
const char *option_value(int argc, const char *const *argv, int *i, const char *option) {
  const char *word = argv[*i];
  if (word[2]) return word + 2;
  if (*i + 1 >= argc) fatal("argument to `%s' is missing", option);
  // Moves the caller's index onto the value, so its loop does not take the value for a word of its
  // own.
  return argv[++*i];
}

// Does not check for room: the first pass of process_command must have counted at least as many
// inputs as the second one adds.
void add_input(const char *name, const char *language) {
  infiles[n_infiles].name = name;
  infiles[n_infiles].language = language;
  n_infiles++;
}

bool is_print_query(const char *word) {
  return std::strcmp(word, "-print-search-dirs") == 0 ||
         std::strcmp(word, "-print-libzorc-file-name") == 0 ||
         starts_with(word, "-print-file-name=") || starts_with(word, "-print-prog-name=") ||
         std::strcmp(word, "-print-multi-lib") == 0 ||
         std::strcmp(word, "-print-multi-directory") == 0;
}

}  // namespace

// Works in two passes over the same words: the first counts entries to size the tables, the second
// fills them. A word that the second pass stores must be counted in the first; counting one that
// is later dropped, such as -pipe, merely leaves a slot unused. Both passes must also step over
// the same separate values.
void process_command(int argc, const char *const *argv) {
  zorc_exec_prefix = std::getenv("ZORC_EXEC_PREFIX");
  n_switches = n_infiles = 0;
  {
    // Kept for the run (a -V value may take its place in compiler_version).
    static char *version_copy;
    const char *blank = std::strchr(version_string, ' ');
    // Only the part before the first blank is the version; a text without a blank is taken whole.
    version_copy = blank ? save_string(version_string, static_cast<size_t>(blank - version_string))
                         : save_string(version_string);
    compiler_version = version_copy;
  }

  if (zorc_exec_prefix) {
    add_prefix(&exec_prefixes, zorc_exec_prefix, "ZORC", false, 0, nullptr);
    add_prefix(&startfile_prefixes, zorc_exec_prefix, "ZORC", false, 0, nullptr);
  }
  if (const char *path = std::getenv("COMPILER_PATH")) add_path_pieces(&exec_prefixes, path);
  // Library directories from the environment are taken only while this text begins with '0'. The
  // specs files are read after this function, so a change they make to cross_compile comes too
  // late for this test.
  if (cross_compile[0] == '0') {
    if (const char *path = std::getenv("LIBRARY_PATH")) add_path_pieces(&startfile_prefixes, path);
    if (const char *path = std::getenv("LPATH")) add_path_pieces(&startfile_prefixes, path);
  }

  // Both are passed by address, so the passes below work on whatever it leaves there, while
  // zorc_main's own argc and argv stay as they were.
  translate_options(&argc, &argv);

  // First pass: count, and take the options that act at once.
  bool have_c = false, have_o = false;
  int n_compilable = 0;
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    if (std::strcmp(word, "-dumpspecs") == 0) {
      // Acts before any specs file is read, so the listing shows the built-in texts.
      dump_specs();
      std::exit(0);
    } else if (std::strcmp(word, "-dumpversion") == 0) {
      // Answers with the value reached so far: "-V2.7.2 -dumpversion" prints 2.7.2, while the
      // reverse order exits before -V is seen.
      std::printf("%s\n", spec_version);
      std::exit(0);
    } else if (std::strcmp(word, "-dumpmachine") == 0) {
      std::printf("%s\n", spec_machine);
      std::exit(0);
    } else if (std::strcmp(word, "-print-search-dirs") == 0) {
      // The print queries are only noted here; answer_queries replies once the specs files and the
      // multilib directory are settled.
      print_search_dirs = 1;
    } else if (std::strcmp(word, "-print-libzorc-file-name") == 0) {
      print_file_name = "libzorc.a";
    } else if (starts_with(word, "-print-file-name=")) {
      // The option text is 17 characters long, so "-print-file-name=x.a" leaves "x.a".
      print_file_name = word + 17;
    } else if (starts_with(word, "-print-prog-name=")) {
      print_prog_name = word + 17;
    } else if (std::strcmp(word, "-print-multi-lib") == 0) {
      print_multi_lib = 1;
    } else if (std::strcmp(word, "-print-multi-directory") == 0) {
      print_multi_directory = 1;
    } else if (starts_with(word, "-Wa,")) {
      split_commas(&assembler_options, word + 4);
    } else if (starts_with(word, "-Wp,")) {
      split_commas(&preprocessor_options, word + 4);
    } else if (starts_with(word, "+e")) {
      n_switches++;
    } else if (starts_with(word, "-Wl,")) {
      // The comma after -Wl counts too, which makes commas equal pieces: "-Wl,-a,b" has two commas
      // and adds two inputs.
      for (const char *q = word; *q; q++)
        if (*q == ',') n_infiles++;
    } else if (std::strcmp(word, "-Xlinker") == 0) {
      // Checked here, so the second pass can take the next word without testing again; -specs
      // works the same way.
      if (i + 1 >= argc) fatal("argument to `-Xlinker' is missing");
      n_infiles++;
      i++;
    } else if (starts_with(word, "-l")) {
      n_infiles++;
    } else if (std::strcmp(word, "-save-temps") == 0) {
      // Set in the first pass so that the second can drop -pipe wherever it stands relative to
      // -save-temps.
      save_temps_flag = 1;
      n_switches++;
    } else if (std::strcmp(word, "-specs") == 0 || starts_with(word, "-specs=")) {
      const char *name;
      // "-specs" is 6 characters long: an end there means the name is the next word, otherwise it
      // starts after the '=' at index 7.
      if (word[6] == 0) {
        if (i + 1 >= argc) fatal("argument to `-specs' is missing");
        name = argv[++i];
      } else {
        name = word + 7;
        if (!*name) fatal("argument to `-specs=' is missing");
      }
      auto *entry = static_cast<user_specs_entry *>(xmalloc(sizeof(user_specs_entry)));
      entry->next = nullptr;
      entry->filename = name;
      if (user_specs_tail)
        user_specs_tail->next = entry;
      else
        user_specs_head = entry;
      user_specs_tail = entry;
    } else if (word[0] != '-' || word[1] == 0) {
      // A lone "-" lands here as well. n_compilable leaves out -l, -Wl and -Xlinker words, which
      // do not count against -o together with -c.
      n_infiles++;
      n_compilable++;
    } else if (word[1] == 'B') {
      add_B_prefix(option_value(argc, argv, &i, "-B"));
    } else if (word[1] == 'V') {
      const char *value = option_value(argc, argv, &i, "-V");
      if (!valid_version(value)) fatal("invalid version number format");
      spec_version = value;
      compiler_version = value;
      warn_std_ptr = &warn_std;
    } else if (word[1] == 'b') {
      spec_machine = option_value(argc, argv, &i, "-b");
      warn_std_ptr = &warn_std;
    } else {
      if (std::strcmp(word, "-c") == 0) have_c = true;
      // Matches the joined form "-ofile" as well as a separate "-o".
      if (word[1] == 'o') have_o = true;
      if (std::strcmp(word, "-v") == 0) verbose_flag++;
      n_switches++;
      // Without this step the value of a switch such as "-o out" would be counted as an input. A
      // missing value is left for the second pass to report.
      if (switch_takes_arg(word) && i + 1 < argc) i++;
    }
  }
  // One output name cannot serve two objects: "-c -o x a.c b.c" has n_compilable 2 and stops here.
  if (have_c && have_o && n_compilable > 1)
    fatal("cannot specify -o with -c and multiple compilations");

  // Called after the first pass, when -B, -V and -b have taken effect.
  add_standard_prefixes();

  // Each table gets one extra slot for the null entry that closes it.
  switches = static_cast<switch_entry *>(xmalloc((n_switches + 1) * sizeof(switch_entry)));
  infiles = static_cast<input_file_entry *>(xmalloc((n_infiles + 1) * sizeof(input_file_entry)));
  int max_switches = n_switches, max_infiles = n_infiles;
  // From here on the counters are the index of the next free slot.
  n_switches = n_infiles = 0;
  (void)max_switches;
  (void)max_infiles;

  // Second pass: the switch table and the input files.
  const char *language = nullptr;
  // Number of inputs when the latest -x was met; -1 can never equal a count, so no -x means no
  // warning.
  int last_language_n_infiles = -1;
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    if (starts_with(word, "-Wa,") || starts_with(word, "-Wp,") || is_print_query(word) ||
        starts_with(word, "-specs=")) {
      continue;
    }
    if (std::strcmp(word, "-specs") == 0) {
      i++;
      continue;
    }
    if (starts_with(word, "+e")) {
      // The name keeps its '+', whereas the names of ordinary switches lose their '-'.
      switches[n_switches++] = switch_entry{word, nullptr, 0, 0};
      continue;
    }
    if (starts_with(word, "-Wl,")) {
      const char *p = word + 4;
      for (;;) {
        const char *start = p;
        while (*p && *p != ',') p++;
        // Linker words get the language "*" whatever -x is in force, and are not tested for
        // existence.
        add_input(save_string(start, static_cast<size_t>(p - start)), "*");
        if (!*p) break;
        p++;
      }
      continue;
    }
    if (std::strcmp(word, "-Xlinker") == 0) {
      add_input(argv[++i], "*");
      continue;
    }
    if (starts_with(word, "-l")) {
      add_input(word, "*");
      continue;
    }
    if (save_temps_flag && std::strcmp(word, "-pipe") == 0) {
      error("Warning: -pipe ignored since -save-temps specified");
      continue;
    }
    if (word[0] == '-' && (word[1] == 'B' || word[1] == 'b' || word[1] == 'V')) {
      // Steps over a separate value just as option_value did in the first pass.
      if (!word[2]) i++;
      continue;
    }
    if (word[0] == '-' && word[1] == 'x') {
      const char *value;
      if (word[2]) {
        value = word + 2;
      } else {
        if (i + 1 >= argc) fatal("argument to `-x' is missing");
        value = argv[++i];
      }
      // "none" returns to a null language, the same state as before any -x.
      language = std::strcmp(value, "none") == 0 ? nullptr : value;
      last_language_n_infiles = n_infiles;
      continue;
    }
    if (word[0] == '-' && word[1]) {
      const char *name = word + 1;
      switch_entry sw{name, nullptr, 0, 0};
      // Chooses how the switch is stored: a separate value goes into args, so "-o out" becomes
      // name "o" with "out". A value joined to a letter listed in switches_need_spaces is split
      // off the same way. Otherwise the whole word after '-' is the name.
      if (switch_takes_arg(word)) {
        if (i + 1 >= argc) fatal("argument to `-%s' is missing", name);
        const char *value = argv[++i];
        if (name[0] == 'o' && name[1] == 0) value = convert_filename(value, true);
        auto **args = static_cast<const char **>(xmalloc(2 * sizeof(char *)));
        args[0] = value;
        args[1] = nullptr;
        sw.args = args;
      } else if (word[2] && std::strchr(switches_need_spaces, word[1])) {
        // With 'L' in the list, "-Ldir" becomes name "L" and argument "dir", as if it had been
        // written with a blank.
        sw.name = save_string(word + 1, 1);
        auto **args = static_cast<const char **>(xmalloc(2 * sizeof(char *)));
        args[0] = save_string(word + 2);
        args[1] = nullptr;
        sw.args = args;
      } else if (word[1] == 'o') {
        sw.name = convert_filename(name, true);
      }
      // The driver acts on this switch itself, so it is marked here; zorc_main reports entries
      // whose mark is still 0.
      if (std::strcmp(sw.name, "save-temps") == 0) sw.recognised = 1;
      switches[n_switches++] = sw;
      continue;
    }
    // "-" names no file, so it skips the access test.
    if (std::strcmp(word, "-") == 0 || access(word, R_OK) == 0) {
      add_input(word, language);
    } else {
      // The missing file is left out of infiles but counted as an error: the other inputs are
      // still compiled, the link is not done and the exit status is 1.
      perror_with_name(word);
      error_count++;
    }
  }
  // Equal counts mean no input followed the last -x. In "a.c -x c" both are 1 and the warning
  // appears; after "-x none" language is null and it does not.
  if (language && last_language_n_infiles == n_infiles)
    error("Warning: `-x %s' after last input file has no effect", language);

  switches[n_switches] = switch_entry{nullptr, nullptr, 0, 0};
  infiles[n_infiles] = input_file_entry{nullptr, nullptr};
}

// Stores pointers into the given name, which must therefore stay alive. "dir/foo.tar.c" gives the
// base "foo.tar.c", length 7 and suffix "c".
void set_input_basename(const char *name) {
  const char *slash = std::strrchr(name, '/');
  input_basename = slash ? slash + 1 : name;
  basename_length = static_cast<int>(std::strlen(input_basename));
  const char *dot = std::strrchr(input_basename, '.');
  // A dot in first place is part of the name: ".profile" keeps length 8 and an empty suffix.
  if (dot && dot != input_basename) {
    basename_length = static_cast<int>(dot - input_basename);
    input_suffix = dot + 1;
  } else {
    input_suffix = "";
  }
}

namespace {

void install_signal(int signum) {
  struct sigaction old;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Setting SIG_IGN first fetches the old action and is already the right state if the caller
  // ignored the signal.
  sigaction(signum, &ignore, &old);
  // A signal the caller ignores stays ignored, also for the passes.
  if (old.sa_handler != SIG_IGN) {
    struct sigaction handler {};
    handler.sa_handler = fatal_error;
    sigemptyset(&handler.sa_mask);
    sigaction(signum, &handler, nullptr);
  }
}

// Chunks come from xmalloc, so running out of memory ends in fatal.
void begin_obstack(util::obstack *h) { util::_obstack_begin(h, 0, 0, xmalloc, std::free); }

void print_version_line() {
  if (std::strcmp(compiler_version, version_string) == 0)
    std::fprintf(stderr, "zorc version %s\n", version_string);
  else
    std::fprintf(stderr, "zorc driver version %s executing zorc version %s\n", version_string,
                 compiler_version);
}

// The three files of start-up: the installed "specs" file, the machine's, -specs files.
void read_all_specs() {
  char *specs_file = find_a_file(&startfile_prefixes, "specs", R_OK);
  // A result that is just the bare name is not taken for the installed file; the built-in list is
  // linked instead.
  if (specs_file && std::strcmp(specs_file, "specs") != 0)
    read_specs(specs_file, true);
  else
    init_spec();
  std::free(specs_file);

  // Uses just_machine_suffix, which zorc_main must have set before this call.
  char *machine_specs = concat(standard_exec_prefix, just_machine_suffix, "specs", nullptr);
  if (access(machine_specs, R_OK) == 0) read_specs(machine_specs, true);
  std::free(machine_specs);

  for (user_specs_entry *us = user_specs_head; us; us = us->next) {
    char *found = find_a_file(&startfile_prefixes, us->filename, R_OK);
    // When the search finds nothing, the name is tried as given, so a path outside the prefixes
    // works too.
    read_specs(found ? found : us->filename, false);
    std::free(found);
  }
}

// Each answer exits, so with several queries on the command line only the first in this order is
// answered.
void answer_queries() {
  if (print_search_dirs) {
    std::printf("install: %s%s\n", standard_exec_prefix, machine_suffix);
    std::printf("programs: %s\n", build_search_list(&exec_prefixes, "", false));
    std::printf("libraries: %s\n", build_search_list(&startfile_prefixes, "", false));
    std::exit(0);
  }
  if (print_file_name) {
    const char *found = find_file(print_file_name);
    std::printf("%s\n", found);
    // find_file may hand back its own argument, which points into the command line or to a
    // literal; only a different pointer is freed.
    if (found != print_file_name) std::free(const_cast<char *>(found));
    std::exit(0);
  }
  if (print_prog_name) {
    char *found = find_a_file(&exec_prefixes, print_prog_name, X_OK);
    std::printf("%s\n", found ? found : print_prog_name);
    std::free(found);
    std::exit(0);
  }
  if (print_multi_lib) {
    print_multilib_info();
    std::exit(0);
  }
  if (print_multi_directory) {
    std::printf("%s\n", multilib_dir ? multilib_dir : ".");
    std::exit(0);
  }
}

// One input: choose its compiler row and expand the row's templates; false when it failed.
void compile_input(int i) {
  input_filename = infiles[i].name;
  input_filename_length = static_cast<int>(std::strlen(input_filename));
  input_file_number = i;
  // Starts as the input's own name, which is what the unused-input message prints for a file that
  // no row compiles.
  outfiles[i] = input_filename;

  const compiler_entry *cp =
      lookup_compiler(input_filename, input_filename_length, infiles[i].language);
  if (!cp) {
    explicit_link_files[i] = 1;
    clear_failure_queue();
    return;
  }

  bool failed = false;
  // A '#' marks a row without a usable compiler; the text after it is the language name for the
  // message.
  if (cp->spec[0][0] == '#') {
    error("%s: %s compiler not installed on this system", input_filename, cp->spec[0] + 1);
    failed = true;
  } else {
    set_input_basename(input_filename);

    // The row's pieces are joined without separators. Null slots are skipped one by one, which
    // concat could not do, since it would stop at the first.
    size_t len = 0;
    for (const char *s : cp->spec)
      if (s) len += std::strlen(s);
    char *joined = static_cast<char *>(xmalloc(len + 1));
    char *end = joined;
    for (const char *s : cp->spec)
      if (s) {
        size_t n = std::strlen(s);
        std::memcpy(end, s, n);
        end += n;
      }
    *end = 0;
    int value = do_spec(joined);
    std::free(joined);
    failed = value < 0;
  }
  // A negative result from do_spec or a missing compiler deletes what this input queued, and later
  // inputs still get their turn.
  if (failed) {
    delete_failure_queue();
    error_count++;
  }
  // Emptied after success as well, so that the failure of a later input cannot delete the outputs
  // of this one.
  clear_failure_queue();
}

void link_step(bool *linker_was_run) {
  // The search lists go into the environment before the link template runs, since child processes
  // inherit it.
  putenv_from_prefixes(&exec_prefixes, "COMPILER_PATH=");
  putenv_from_prefixes(&startfile_prefixes, "LIBRARY_PATH=");

  const char *head = "COLLECT_ZORC_OPTIONS=";
  util::obstack_grow(&collect_obstack, head, std::strlen(head));
  // Rebuilds the switches as one text: entries "g" and "o" with argument "out" give "-g -o out"
  // after the '='.
  for (int i = 0; i < n_switches; i++) {
    if (i) util::obstack_1grow(&collect_obstack, ' ');
    util::obstack_1grow(&collect_obstack, '-');
    util::obstack_grow(&collect_obstack, switches[i].name, std::strlen(switches[i].name));
    if (switches[i].args)
      for (const char **a = switches[i].args; *a; a++) {
        util::obstack_1grow(&collect_obstack, ' ');
        util::obstack_grow(&collect_obstack, *a, std::strlen(*a));
      }
  }
  util::obstack_1grow(&collect_obstack, 0);
  // putenv keeps the pointer instead of copying, so this obstack text must stay allocated and
  // unchanged for the rest of the run.
  putenv(static_cast<char *>(util::obstack_finish(&collect_obstack)));

  int before = execution_count;
  if (do_spec(link_command_spec) < 0) error_count = 1;
  *linker_was_run = execution_count != before;
}

}  // namespace

void zorc_main(int argc, char **argv) {
  // Walks back to just after the last '/', so "/usr/bin/zorc" reports its messages as "zorc".
  const char *p = argv[0] + std::strlen(argv[0]);
  while (p != argv[0] && p[-1] != '/') p--;
  programname = p;

  // The handlers go in before make_temp_base, so no temporary file exists without them.
  install_signal(SIGINT);
  install_signal(SIGHUP);
  install_signal(SIGTERM);
  install_signal(SIGPIPE);

  init_argbuf(10);
  begin_obstack(&obstack);
  begin_obstack(&multilib_obstack);
  build_multilib_texts();

  begin_obstack(&collect_obstack);
  const char *head = "COLLECT_ZORC=";
  util::obstack_grow(&collect_obstack, head, std::strlen(head));
  // The zero is added here because putenv needs a finished string; argv[0] goes in whole, with its
  // directory.
  util::obstack_grow0(&collect_obstack, argv[0], std::strlen(argv[0]));
  putenv(static_cast<char *>(util::obstack_finish(&collect_obstack)));

  make_temp_base();

  process_command(argc, argv);

  init_compilers();

  // Built after process_command because -V and -b may have replaced both parts, and before
  // read_all_specs, which uses the result.
  machine_suffix = concat(spec_machine, dir_separator_str, spec_version, dir_separator_str, nullptr);
  just_machine_suffix = concat(spec_machine, dir_separator_str, nullptr);

  read_all_specs();
  add_startfile_prefixes_after_specs();

  if (zorc_exec_prefix)
    zorc_exec_prefix = concat(zorc_exec_prefix, spec_machine, dir_separator_str, spec_version,
                              dir_separator_str, nullptr);

  validate_all_switches();
  set_multilib_dir();

  // Reported without raising error_count, so the run goes on and the exit status is unaffected.
  for (int i = 0; i < n_switches; i++)
    if (!switches[i].recognised) error("unrecognized option `-%s'", switches[i].name);

  answer_queries();

  if (verbose_flag) {
    print_version_line();
    // -v without inputs is a complete request: it prints the version and succeeds, where the next
    // test would end in fatal.
    if (n_infiles == 0) {
      remove_temp_dir();
      std::exit(0);
    }
  }
  if (n_infiles == 0) fatal("No input files");

  outfiles = static_cast<const char **>(xmalloc(n_infiles * sizeof(char *)));
  explicit_link_files = static_cast<char *>(xmalloc(n_infiles));
  std::memset(outfiles, 0, n_infiles * sizeof(char *));
  std::memset(explicit_link_files, 0, n_infiles);

  // A failed input does not stop the loop, so one run reports the errors of all inputs.
  for (int i = 0; i < n_infiles; i++) compile_input(i);

  bool linker_was_run = false;
  // Errors from process_command count as well, so an unreadable input prevents the link.
  if (error_count == 0) link_step(&linker_was_run);

  unused_prefix_warnings(&exec_prefixes);
  unused_prefix_warnings(&startfile_prefixes);

  // After an error the missing link is expected and the message would only distract. error_count
  // stays 0 here, so the exit status remains 0.
  if (!linker_was_run && error_count == 0)
    for (int i = 0; i < n_infiles; i++)
      if (explicit_link_files[i])
        error("%s: linker input file unused since linking not done", outfiles[i]);

  // Covers a failed link; what the inputs queued was already handled in compile_input.
  if (error_count) delete_failure_queue();
  delete_temp_files();
  remove_temp_dir();

  // Status 0 means no counted error, 2 an error with signal_count nonzero, and 1 any other error.
  std::exit(error_count == 0 ? 0 : signal_count ? 2 : 1);
}
