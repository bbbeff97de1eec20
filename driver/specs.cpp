// The named templates: the built-in texts, the list that holds them, and the reader of
// specs files that replaces, extends, renames or adds to them.
//
// A specs file may %include others; the nesting is bounded so that a file including
// itself ends the run with a message instead of recursing without end.
#include "driver/specs.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/compilers.h"
#include "driver/paths.h"
#include "driver/zorc.h"

// Holds the built-in templates and lets specs files change them. The entries form one linked list
// headed by specs: init_spec() links the built-in tables, set_spec() replaces or adds an entry,
// and find_spec() serves the %(NAME) lookups of the interpreter. read_specs() loads a file, cuts
// it into entries and directives, and sends them to set_spec(), do_rename(), add_compiler() or,
// for %include, back to itself. An entry's allocated flag records whether its current text came
// from the heap, which decides whether it is freed on replacement.
const char *asm_spec =
    "%{G*} %{EB} %{EL} %{mips1} %{mips2} %{mips3} %{mips4} %(subtarget_asm_optimizing_spec) "
    "%(subtarget_asm_debugging_spec) %{membedded-pic} %{mabi=32:-32}%{mabi=o32:-32}%{mabi=n32:-n32}%{mabi=64:-64}%{mabi=n64:-64} "
    "%(target_asm_spec) %(subtarget_asm_spec)";
const char *asm_final_spec =
    "%{!mzyomp: %{!mno-mips-quarn: \t\n mips-quarn %{v*: -v} \t\t%{K: -I %b.o~} \t\t%{!K: "
    "%{save-temps: -I %b.o~}} \t\t%{c:%W{o*}%{!o*:-o %b.o}}%{!c:-o %U.o} \t\t%{.s:%i} "
    "%{!.s:%g.s}}}";
const char *cpp_spec =
    "%{.cc:\t-D__LANGUAGE_C_PLUS_PLUS -D_LANGUAGE_C_PLUS_PLUS} %{.cxx:\t-D__LANGUAGE_C_PLUS_PLUS "
    "-D_LANGUAGE_C_PLUS_PLUS} %{.C:\t-D__LANGUAGE_C_PLUS_PLUS -D_LANGUAGE_C_PLUS_PLUS} "
    "%{.m:\t-D__LANGUAGE_OBJECTIVE_C -D_LANGUAGE_OBJECTIVE_C -D__LANGUAGE_C -D_LANGUAGE_C} "
    "%{.S:\t-D__LANGUAGE_ASSEMBLY -D_LANGUAGE_ASSEMBLY %{!ansi:-DLANGUAGE_ASSEMBLY}} "
    "%{.s:\t-D__LANGUAGE_ASSEMBLY -D_LANGUAGE_ASSEMBLY %{!ansi:-DLANGUAGE_ASSEMBLY}} "
    "%{!.S: %{!.s: %{!.cc: %{!.cxx: %{!.C: %{!.m: -D__LANGUAGE_C -D_LANGUAGE_C "
    "%{!ansi:-DLANGUAGE_C}}}}}}} %(subtarget_cpp_size_spec) %{mips3:-U__mips "
    "-D__mips=3 -D__mips64} %{mips4:-U__mips -D__mips=4 -D__mips64} %{mgp32:-U__mips64} "
    "%{mgp64:-D__mips64} %{msingle-float:%{!msoft-float:-D__mips_single_float}} "
    "%{m4650:%{!msoft-float:-D__mips_single_float}} %{msoft-float:-D__mips_soft_float} "
    "%{mabi=eabi:-D__mips_eabi} %{EB:-UMIPSEL -U_MIPSEL -U__MIPSEL -U__MIPSEL__ "
    "-D_MIPSEB -D__MIPSEB -D__MIPSEB__ %{!ansi:-DMIPSEB}} %{EL:-UMIPSEB -U_MIPSEB "
    "-U__MIPSEB -U__MIPSEB__ -D_MIPSEL -D__MIPSEL -D__MIPSEL__ %{!ansi:-DMIPSEL}} "
    "%(long_max_spec) %(subtarget_cpp_spec) ";
const char *drell_spec =
    "%{gline:%{!g:%{!g0:%{!g1:%{!g2: -g1}}}}} %{mips1:-mfp32 -mgp32} %{mips2:-mfp32 "
    "-mgp32}%{mips3:%{!msingle-float:%{!m4650:-mfp64}} -mgp64} %{mips4:%{!msingle-float:%{!m4650:-mfp64}} "
    "-mgp64} %{mfp64:%{msingle-float:%emay not use both -mfp64 and -msingle-float}} "
    "%{mfp64:%{m4650:%emay not use both -mfp64 and -m4650}} %{m4650:-mcpu=r4650} "
    "%{m3900:-mips1 -mcpu=r3900 -mfp32 -mgp32} %{G*} %{EB:-meb} %{EL:-mel} %{EB:%{EL:%emay "
    "not use both -EB and -EL}} %{pic-none:   -mno-half-pic} %{pic-lib:    -mhalf-pic} "
    "%{pic-extern: -mhalf-pic} %{pic-calls:  -mhalf-pic} %{save-temps: } %(subtarget_drell_spec) ";
const char *drellplus_spec =
    "";
const char *endfile_spec =
    "";
const char *link_spec =
    "%{G*} %{EB} %{EL} %{mips1} %{mips2} %{mips3} %{mips4} %{bestGnum} %{shared} "
    "%{non_shared} %(linker_endian_spec)";
const char *lib_spec =
    "%{pg:-lprof1} %{p:-lprof1} -lc";
const char *libzorc_spec =
    "-lzorc";
const char *startfile_spec =
    "";
const char *switches_need_spaces =
    "";
const char *signed_char_spec =
    "%{funsigned-char:-D__CHAR_UNSIGNED__}";
// predefines_plain() and predefines_converted() pick this apart word by word: just words starting
// with -D or -A are used, and others are dropped.
const char *cpp_predefines =
    "-Dmips -DMIPSEB -DR3000 -D_mips -D_MIPSEB -D_R3000";
const char *cross_compile =
    "1";
const char *compiler_version = "2.8.1";
const char *multilib_select = "";
const char *multilib_defaults =
    "EB mips1";
const char *multilib_extra =
    "";
const char *multilib_matches = "";

// Each entry points at the variable above that holds its text, so a change made through the list
// is also seen by code that reads the variable directly.
spec_entry static_specs[] = {
    {"asm", nullptr, &asm_spec, nullptr, 0, 0},
    {"asm_final", nullptr, &asm_final_spec, nullptr, 0, 0},
    {"cpp", nullptr, &cpp_spec, nullptr, 0, 0},
    {"drell", nullptr, &drell_spec, nullptr, 0, 0},
    {"drellplus", nullptr, &drellplus_spec, nullptr, 0, 0},
    {"endfile", nullptr, &endfile_spec, nullptr, 0, 0},
    {"link", nullptr, &link_spec, nullptr, 0, 0},
    {"lib", nullptr, &lib_spec, nullptr, 0, 0},
    {"libzorc", nullptr, &libzorc_spec, nullptr, 0, 0},
    {"startfile", nullptr, &startfile_spec, nullptr, 0, 0},
    {"switches_need_spaces", nullptr, &switches_need_spaces, nullptr, 0, 0},
    {"signed_char", nullptr, &signed_char_spec, nullptr, 0, 0},
    {"predefines", nullptr, &cpp_predefines, nullptr, 0, 0},
    {"cross_compile", nullptr, &cross_compile, nullptr, 0, 0},
    {"version", nullptr, &compiler_version, nullptr, 0, 0},
    {"multilib", nullptr, &multilib_select, nullptr, 0, 0},
    {"multilib_defaults", nullptr, &multilib_defaults, nullptr, 0, 0},
    {"multilib_extra", nullptr, &multilib_extra, nullptr, 0, 0},
    {"multilib_matches", nullptr, &multilib_matches, nullptr, 0, 0},
};

// These texts have no variable of their own. They sit in own_text, and link_entries() points text
// at it, so that both tables are read in the same way afterwards.
spec_entry extra_specs[] = {
    {"subtarget_drell_spec",
     "",
     nullptr, nullptr, 0, 0},
    {"subtarget_cpp_spec",
     "",
     nullptr, nullptr, 0, 0},
    {"subtarget_cpp_size_spec",
     "%{mlong64:-D__SIZE_TYPE__=long\\ unsigned\\ int -D__PTRDIFF_TYPE__=long\\ int} "
    "%{!mlong64:-D__SIZE_TYPE__=unsigned\\ int -D__PTRDIFF_TYPE__=int}",
     nullptr, nullptr, 0, 0},
    {"long_max_spec",
     "%{mlong64:-D__LONG_MAX__=9223372036854775807L}",
     nullptr, nullptr, 0, 0},
    {"mips_yomp_asm_spec",
     "%{!.s:-nocpp} %{.s: %{cpp} %{nocpp}} %{pipe: %e-pipe is not supported.} "
    "%{K} %(subtarget_mips_yomp_asm_spec)",
     nullptr, nullptr, 0, 0},
    {"zyomp_asm_spec",
     "%{mcpu=*} %{m4650} %{mmad:-m4650} %{m3900} %{v}",
     nullptr, nullptr, 0, 0},
    {"target_asm_spec",
     "%{!mzyomp: %(mips_yomp_asm_spec)} %{mzyomp: %(zyomp_asm_spec)}",
     nullptr, nullptr, 0, 0},
    {"subtarget_mips_yomp_asm_spec",
     "%{v}",
     nullptr, nullptr, 0, 0},
    {"subtarget_asm_optimizing_spec",
     "%{noasmopt:-O0} %{!noasmopt:%{O:-O2} %{O1:-O2} %{O2:-O2} %{O3:-O3}}",
     nullptr, nullptr, 0, 0},
    {"subtarget_asm_debugging_spec",
     "%{g} %{g0} %{g1} %{g2} %{g3} %{gvuk:-g} %{gvuk0:-g0} %{gvuk1:-g1} %{gvuk2:-g2} "
    "%{gvuk3:-g3} %{gstabs:-g} %{gstabs0:-g0} %{gstabs1:-g1} %{gstabs2:-g2} %{gstabs3:-g3} "
    "%{gstabs+:-g} %{gstabs+0:-g0} %{gstabs+1:-g1} %{gstabs+2:-g2} %{gstabs+3:-g3} "
    "%{gcoff:-g} %{gcoff0:-g0} %{gcoff1:-g1} %{gcoff2:-g2} %{gcoff3:-g3}",
     nullptr, nullptr, 0, 0},
    {"subtarget_asm_spec",
     "",
     nullptr, nullptr, 0, 0},
    {"linker_endian_spec",
     "",
     nullptr, nullptr, 0, 0},
};

constexpr int n_static_specs = sizeof static_specs / sizeof static_specs[0];
constexpr int n_extra_specs = sizeof extra_specs / sizeof extra_specs[0];
static_assert(n_static_specs == 19 && n_extra_specs == 12);

spec_entry *specs;

namespace {

// Deeper than any sane layout of specs files; a file that includes itself gets here.
constexpr int max_include_depth = 32;
int include_depth;

// Puts the N entries of TABLE in front of TAIL and makes the result the whole list. Walking
// backwards keeps the table's order. The name lengths left as 0 in the tables are filled in here,
// so find_spec() cannot match an entry before it is linked.
void link_entries(spec_entry *table, int n, spec_entry *tail) {
  for (int i = n - 1; i >= 0; i--) {
    spec_entry *sl = &table[i];
    sl->name_length = static_cast<int>(std::strlen(sl->name));
    if (!sl->text) sl->text = &sl->own_text;
    sl->next = tail;
    tail = sl;
  }
  specs = tail;
}

}  // namespace

void init_spec() {
  // A list that already exists is left alone. If set_spec() created it while a specs file was
  // read, the extra_specs entries are not added, and those names are known only as far as the file
  // defines them.
  if (specs) return;
  if (verbose_flag) std::fprintf(stderr, "Using builtin specs.\n");
  // The second call takes the list left by the first as its tail, so the static entries come
  // before the extra ones.
  link_entries(extra_specs, n_extra_specs, nullptr);
  link_entries(static_specs, n_static_specs, specs);
}

// NAME may be a slice of a longer text without a null after it, hence the explicit length.
// Comparing the lengths first also keeps "lib" from matching "libzorc".
spec_entry *find_spec(const char *name, int length) {
  for (spec_entry *sl = specs; sl; sl = sl->next)
    if (sl->name_length == length && std::strncmp(sl->name, name, length) == 0) return sl;
  return nullptr;
}

// Sets the text of NAME and adds the entry if there is none. TEXT is copied, so the caller keeps
// its own string. When this is the first use of the list, the static entries are linked first, so
// that their names reach the variables and not new entries.
void set_spec(const char *name, const char *text) {
  if (!specs) link_entries(static_specs, n_static_specs, nullptr);
  int length = static_cast<int>(std::strlen(name));
  spec_entry *sl = find_spec(name, length);
  if (!sl) {
    sl = static_cast<spec_entry *>(xmalloc(sizeof(spec_entry)));
    sl->name = save_string(name);
    sl->name_length = length;
    // A new entry starts with an empty text, so a "+" text for an unknown name has something to
    // extend.
    sl->own_text = "";
    sl->text = &sl->own_text;
    sl->allocated = 0;
    sl->next = specs;
    specs = sl;
  }
  const char *old = *sl->text;
  // A '+' followed by white space appends: "-lc" extended by "+ -lm" becomes "-lc -lm", the blank
  // after the '+' being kept as the separator. A '+' before any other character is ordinary text.
  if (text[0] == '+' && std::isspace(static_cast<unsigned char>(text[1])))
    *sl->text = concat(old, text + 1, nullptr);
  else
    *sl->text = save_string(text);
  // The old text goes last because concat() reads it. Built-in texts are string literals and must
  // not be freed, which is what the flag tells apart.
  if (sl->allocated) std::free(const_cast<char *>(old));
  sl->allocated = 1;
}

// Prints the templates in the layout read_specs() parses: a starred name, a colon, the text and an
// empty line.
void dump_specs() {
  init_spec();
  for (spec_entry *sl = specs; sl; sl = sl->next)
    std::printf("*%s:\n%s\n\n", sl->name, *sl->text);
}

namespace {

// Skips blanks, tabs, newlines and '#' comment lines; stops at the second of three
// newlines in a row, so that two empty lines are seen as a malformed entry.
char *skip_whitespace(char *p) {
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    // This also makes empty templates possible. After "*lib:" and three newlines the position
    // returned is at two newlines, where read_specs() finds the end of the text at once and stores
    // "".
    if (p[0] == '\n' && p[1] == '\n' && p[2] == '\n') return p + 1;
    if (*p == '\n') {
      p++;
    } else if (*p == '#') {
      while (*p && *p != '\n') p++;
    } else {
      return p;
    }
  }
}

// Reads a whole file into a null-terminated buffer that the caller frees. A file that cannot be
// opened or read ends the run.
char *load_file(const char *filename) {
  int fd = open(filename, O_RDONLY);
  if (fd < 0) pfatal_with_name(filename);
  struct stat st;
  if (fstat(fd, &st) < 0) pfatal_with_name(filename);
  size_t size = static_cast<size_t>(st.st_size);
  char *buffer = static_cast<char *>(xmalloc(size + 1));
  size_t got = 0;
  // read() may deliver less than asked for or be interrupted, so it is repeated until the size is
  // reached. A file that has become shorter ends the loop early, and the null goes after the bytes
  // actually read.
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      pfatal_with_name(filename);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buffer[got] = 0;
  close(fd);
  return buffer;
}

int offset(const char *p, const char *buffer) { return static_cast<int>(p - buffer); }

bool directive_is(const char *line, const char *word) {
  size_t n = std::strlen(word);
  // The blank after the word is required, so "%include_noerr" is not taken for "%include".
  return std::strncmp(line, word, n) == 0 && (line[n] == ' ' || line[n] == '\t');
}

// "%include <NAME>" and "%include_noerr <NAME>": the name, cut out of the line in place.
char *include_name(char *p1, size_t word_length, char *line_end, const char *buffer) {
  p1 += word_length;
  while (*p1 == ' ' || *p1 == '\t') p1++;
  // The '>' must be the last character of the line, so trailing blanks are refused. The middle
  // test rejects a line that ends right at the '<'.
  if (*p1 != '<' || line_end - 1 <= p1 || line_end[-1] != '>')
    fatal("specs %%include syntax malformed after %d characters", offset(p1, buffer) + 1);
  // Overwriting the '>' does not disturb the parsing, because the caller has already moved on to
  // the next line.
  line_end[-1] = 0;
  return p1 + 1;
}

void read_include(const char *filename) {
  if (include_depth >= max_include_depth)
    fatal("specs file %s: %%include nested too deeply (a file includes itself?)", filename);
  include_depth++;
  // An included file is read with main_file false, so it may contain directives of its own.
  read_specs(filename, false);
  include_depth--;
}

// Moves a template to another name. After "%rename lib old_lib" the text is found under old_lib
// while lib stays in the list with an empty text, so a later entry can define lib anew and refer
// to %(old_lib).
void do_rename(char *p1, char *line_end, const char *buffer) {
  p1 += sizeof "%rename" - 1;
  while (*p1 == ' ' || *p1 == '\t') p1++;
  if (!std::isalpha(static_cast<unsigned char>(*p1)))
    fatal("specs %%rename syntax malformed after %d characters", offset(p1, buffer));
  char *p2 = p1;
  while (*p2 && !std::isspace(static_cast<unsigned char>(*p2))) p2++;
  if (*p2 != ' ' && *p2 != '\t')
    fatal("specs %%rename syntax malformed after %d characters", offset(p2, buffer));
  int name_length = static_cast<int>(p2 - p1);
  *p2++ = 0;
  while (*p2 == ' ' || *p2 == '\t') p2++;
  if (!std::isalpha(static_cast<unsigned char>(*p2)))
    fatal("specs %%rename syntax malformed after %d characters", offset(p2, buffer));
  char *p3 = p2;
  while (*p3 && !std::isspace(static_cast<unsigned char>(*p3))) p3++;
  // The second name has to end exactly at the end of the line, so a trailing blank or a third word
  // is an error.
  if (p3 != line_end)
    fatal("specs %%rename syntax malformed after %d characters", offset(p3, buffer));
  *p3 = 0;

  spec_entry *sl = find_spec(p1, name_length);
  if (!sl) fatal("specs %s spec was not found to be renamed", p1);
  // Without this return, a rename to the same name would end by emptying the template.
  if (std::strcmp(p1, p2) == 0) return;
  if (verbose_flag) std::fprintf(stderr, "rename spec %s to %s\n", p1, p2);
  // The text is copied to its new name before the old one is freed.
  set_spec(p2, *sl->text);
  if (sl->allocated) std::free(const_cast<char *>(*sl->text));
  *sl->text = "";
  // The text is now a literal, so the next set_spec() on this entry must not free it.
  sl->allocated = 0;
}

// Removes backslash-newline pairs and '#' comments (the newline after one stays).
void strip_text(char *spec) {
  // Works in place: out never gets ahead of in, because characters are only dropped or copied one
  // for one.
  char *in = spec, *out = spec;
  while (*in) {
    if (in[0] == '\\' && in[1] == '\n')
      in += 2;
    else if (in[0] == '#')
      while (*in && *in != '\n') in++;
    else
      *out++ = *in++;
  }
  *out = 0;
}

// The texts of the files being read, innermost last; reachable until each is done.
char *open_buffers[max_include_depth + 2];
// The outermost file and 32 nested ones need 33 slots at most, and the array has 34. Files finish
// in the reverse of the order they were opened, so the count works as a stack pointer.
int n_open_buffers;

}  // namespace

// Reads one specs file and applies its entries in order, a later one replacing an earlier one of
// the same name. MAIN_FILE turns the '%' directives off, so a line starting with '%' is then
// parsed as a name.
void read_specs(const char *filename, bool main_file) {
  if (verbose_flag) std::fprintf(stderr, "Reading specs from %s\n", filename);
  char *buffer = load_file(filename);
  open_buffers[n_open_buffers++] = buffer;
  char *p = buffer;

  for (;;) {
    p = skip_whitespace(p);
    if (*p == 0) break;

    if (*p == '%' && !main_file) {
      char *p1 = p;
      while (*p && *p != '\n') p++;
      char *line_end = p;
      // The position passes the newline before the directive is handled, since the handlers write
      // nulls into the line.
      if (*p) p++;
      if (directive_is(p1, "%include")) {
        char *name = include_name(p1, sizeof "%include" - 1, line_end, buffer);
        // When the search finds nothing, the name is opened as written and a failure there ends
        // the run. %include_noerr skips the file instead. free() accepts the null in both cases.
        char *found = find_a_file(&startfile_prefixes, name, R_OK);
        read_include(found ? found : name);
        std::free(found);
      } else if (directive_is(p1, "%include_noerr")) {
        char *name = include_name(p1, sizeof "%include_noerr" - 1, line_end, buffer);
        char *found = find_a_file(&startfile_prefixes, name, R_OK);
        if (found)
          read_include(found);
        else if (verbose_flag)
          std::fprintf(stderr, "Could not find specs file %s\n", name);
        std::free(found);
      } else if (directive_is(p1, "%rename")) {
        do_rename(p1, line_end, buffer);
      } else {
        fatal("specs unknown %% command after %d characters", offset(p1, buffer));
      }
      continue;
    }

    // NAME: up to the first ':' of the line, without trailing blanks.
    char *p1 = p;
    while (*p1 && *p1 != ':' && *p1 != '\n') p1++;
    if (*p1 != ':') fatal("specs file malformed after %d characters", offset(p1, buffer));
    char *p2 = p1;
    while (p2 > p && (p2[-1] == ' ' || p2[-1] == '\t')) p2--;
    char *name = save_string(p, static_cast<size_t>(p2 - p));

    p = skip_whitespace(p1 + 1);
    // A name with nothing after it, or with a single last character, is refused.
    if (p[0] == 0 || p[1] == 0)
      fatal("specs file malformed after %d characters", offset(p, buffer));
    // The text runs to a newline that is followed by another newline or by the end of the file, so
    // a single newline stays part of the template and separates its commands.
    p1 = p;
    while (*p1 && !(p1[0] == '\n' && (p1[1] == '\n' || p1[1] == 0))) p1++;
    char *text = save_string(p, static_cast<size_t>(p1 - p));
    p = p1;
    strip_text(text);

    // A leading '*' marks a named template; other names go to add_compiler() with their text.
    // Neither string is freed on that path.
    if (name[0] == '*') {
      if (std::strcmp(name, "*link_command") == 0) {
        // The link command is not in the list. Its variable takes over the string itself, so the
        // text is freed just in the other branch, where set_spec() has made a copy.
        link_command_spec = text;
      } else {
        set_spec(name + 1, text);
        std::free(text);
      }
      std::free(name);
    } else {
      add_compiler(name, text);
      // An entry with an empty name before the ':' also supplies the link command, sharing the
      // string given to add_compiler().
      if (name[0] == 0) link_command_spec = text;
    }
  }
  if (!link_command_spec) fatal("spec file has no spec for linking");
  std::free(open_buffers[--n_open_buffers]);
}
