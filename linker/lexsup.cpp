// The option table, its scanner loop, the help text and the version texts.

#include "linker/lexsup.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linker/vek.h"
#include "linker/vekcallbacks.h"
#include "linker/vekemul.h"
#include "linker/vekfile.h"
#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/veklex.h"
#include "linker/vekmisc.h"
#include "utility/xexit.h"

namespace {

using util::no_argument;
using util::required_argument;

// Values of the long-only options; rows of one meaning share a value.
enum option_value : int {
  // Numbering starts above the ASCII range, so a long-only option can't be mistaken for a short
  // letter, for '?' or for the code 1 that stands for a plain file name. One switch in parse_args
  // can then handle them all.
  OPTION_ASSERT = 150,
  OPTION_CALL_SHARED,
  OPTION_CREF,
  OPTION_DEFSYM,
  OPTION_DYNAMIC_LINKER,
  OPTION_EB,
  OPTION_EL,
  OPTION_EMBEDDED_RELOCS,
  OPTION_FORCE_EXE_SUFFIX,
  OPTION_HELP,
  OPTION_IGNORE,
  OPTION_MAP,
  OPTION_NO_KEEP_MEMORY,
  OPTION_NO_WARN_MISMATCH,
  OPTION_NO_WHOLE_ARCHIVE,
  OPTION_NOINHIBIT_EXEC,
  OPTION_NON_SHARED,
  OPTION_OFORMAT,
  OPTION_RELAX,
  OPTION_RETAIN_SYMBOLS_FILE,
  OPTION_RPATH,
  OPTION_RPATH_LINK,
  OPTION_SHARED,
  OPTION_SORT_COMMON,
  OPTION_SPLIT_BY_FILE,
  OPTION_SPLIT_BY_RELOC,
  OPTION_STATS,
  OPTION_SYMBOLIC,
  OPTION_TASK_LINK,
  OPTION_TBSS,
  OPTION_TDATA,
  OPTION_TTEXT,
  OPTION_TRADITIONAL_FORMAT,
  OPTION_UR,
  OPTION_VERBOSE,
  OPTION_VERSION,
  OPTION_VERSION_SCRIPT,
  OPTION_WARN_COMMON,
  OPTION_WARN_CONSTRUCTORS,
  OPTION_WARN_MULTIPLE_GP,
  OPTION_WARN_ONCE,
  OPTION_WARN_SECTION_ALIGN,
  OPTION_WHOLE_ARCHIVE,
  OPTION_WRAP,
  OPTION_LAST,
};
// The 44 names run from 150 to 193, which makes OPTION_LAST 194. The limit of 195 is the same one
// table_is_sound applies to long-only rows, so the two must be raised together.
static_assert(OPTION_LAST - 1 <= 195);

// Short names for the has_arg column, to keep the table's rows readable.
constexpr int R = required_argument;
constexpr int N = no_argument;

}  // namespace

// The inner braces hold the scanner's record: long name, argument rule, flag and returned value.
// Then come the short letter, the argument's name in the help, the help text and the dash style. A
// row with no help text is a synonym of the nearest documented row above it, so order matters:
// "dy" and "call_shared" are printed on the line of "Bdynamic". Adding a row means raising
// vek_option_count as well.
constexpr vek_options_row vek_options[vek_option_count] = {
    {{nullptr, R, nullptr, 'a'}, 'a', "KEYWORD", "Shared library control for HP/UX compatibility", ONE_DASH},
    {{"architecture", R, nullptr, 'A'}, 'A', "ARCH", "Set architecture", TWO_DASHES},
    {{"format", R, nullptr, 'b'}, 'b', "TARGET", "Specify target for following input files", TWO_DASHES},
    {{"mri-script", R, nullptr, 'c'}, 'c', "FILE", "Read MRI format linker script", TWO_DASHES},
    {{"dc", N, nullptr, 'd'}, 'd', nullptr, "Force common symbols to be defined", ONE_DASH},
    {{"dp", N, nullptr, 'd'}, '\0', nullptr, nullptr, ONE_DASH},
    {{"entry", R, nullptr, 'e'}, 'e', "ADDRESS", "Set start address", TWO_DASHES},
    {{"export-dynamic", N, nullptr, 'E'}, 'E', nullptr, "Export all dynamic symbols", TWO_DASHES},
    {{"auxiliary", R, nullptr, 'f'}, 'f', "SHLIB", "Auxiliary filter for shared object symbol table", TWO_DASHES},
    {{"filter", R, nullptr, 'F'}, 'F', "SHLIB", "Filter for shared object symbol table", TWO_DASHES},
    {{nullptr, N, nullptr, 'g'}, 'g', nullptr, "Ignored", ONE_DASH},
    {{"gpsize", R, nullptr, 'G'}, 'G', "SIZE", "Small data size (if no size, same as --shared)", TWO_DASHES},
    {{"soname", R, nullptr, 'h'}, 'h', "FILENAME", "Set internal name of shared library", ONE_DASH},
    {{"library", R, nullptr, 'l'}, 'l', "LIBNAME", "Search for library LIBNAME", TWO_DASHES},
    {{"library-path", R, nullptr, 'L'}, 'L', "DIRECTORY", "Add DIRECTORY to library search path", TWO_DASHES},
    {{nullptr, R, nullptr, 'm'}, 'm', "EMULATION", "Set emulation", ONE_DASH},
    {{"print-map", N, nullptr, 'M'}, 'M', nullptr, "Print map file on standard output", TWO_DASHES},
    {{"nmagic", N, nullptr, 'n'}, 'n', nullptr, "Do not page align data", TWO_DASHES},
    {{"omagic", N, nullptr, 'N'}, 'N', nullptr, "Do not page align data, do not make text readonly", TWO_DASHES},
    {{"output", R, nullptr, 'o'}, 'o', "FILE", "Set output file name", TWO_DASHES},
    {{nullptr, R, nullptr, 'O'}, 'O', nullptr, "Ignored", ONE_DASH},
    {{"relocateable", N, nullptr, 'r'}, 'r', nullptr, "Generate relocateable output", TWO_DASHES},
    {{nullptr, N, nullptr, 'i'}, 'i', nullptr, nullptr, ONE_DASH},
    {{"just-symbols", R, nullptr, 'R'}, 'R', "FILE", "Just link symbols (if directory, same as --rpath)", TWO_DASHES},
    {{"strip-all", N, nullptr, 's'}, 's', nullptr, "Strip all symbols", TWO_DASHES},
    {{"strip-debug", N, nullptr, 'S'}, 'S', nullptr, "Strip debugging symbols", TWO_DASHES},
    {{"trace", N, nullptr, 't'}, 't', nullptr, "Trace file opens", TWO_DASHES},
    {{"script", R, nullptr, 'T'}, 'T', "FILE", "Read linker script", TWO_DASHES},
    {{"undefined", R, nullptr, 'u'}, 'u', "SYMBOL", "Start with undefined reference to SYMBOL", TWO_DASHES},
    {{"version", N, nullptr, OPTION_VERSION}, 'v', nullptr, "Print version information", TWO_DASHES},
    {{nullptr, N, nullptr, 'V'}, 'V', nullptr, "Print version and emulation information", ONE_DASH},
    {{"discard-all", N, nullptr, 'x'}, 'x', nullptr, "Discard all local symbols", TWO_DASHES},
    {{"discard-locals", N, nullptr, 'X'}, 'X', nullptr, "Discard temporary local symbols", TWO_DASHES},
    {{"trace-symbol", R, nullptr, 'y'}, 'y', "SYMBOL", "Trace mentions of SYMBOL", TWO_DASHES},
    {{nullptr, R, nullptr, 'Y'}, 'Y', "PATH", "Default search path for Solaris compatibility", ONE_DASH},
    {{nullptr, R, nullptr, 'z'}, 'z', "KEYWORD", "Ignored for Solaris compatibility", ONE_DASH},
    {{"start-group", N, nullptr, '('}, '(', nullptr, "Start a group", TWO_DASHES},
    {{"end-group", N, nullptr, ')'}, ')', nullptr, "End a group", TWO_DASHES},
    {{"assert", R, nullptr, OPTION_ASSERT}, '\0', "KEYWORD", "Ignored for SunOS compatibility", ONE_DASH},
    {{"Bdynamic", N, nullptr, OPTION_CALL_SHARED}, '\0', nullptr, "Link against shared libraries", ONE_DASH},
    {{"dy", N, nullptr, OPTION_CALL_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"call_shared", N, nullptr, OPTION_CALL_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"Bstatic", N, nullptr, OPTION_NON_SHARED}, '\0', nullptr, "Do not link against shared libraries", ONE_DASH},
    {{"dn", N, nullptr, OPTION_NON_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"non_shared", N, nullptr, OPTION_NON_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"static", N, nullptr, OPTION_NON_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"Bsymbolic", N, nullptr, OPTION_SYMBOLIC}, '\0', nullptr, "Bind global references locally", ONE_DASH},
    {{"cref", N, nullptr, OPTION_CREF}, '\0', nullptr, "Output cross reference table", TWO_DASHES},
    {{"defsym", R, nullptr, OPTION_DEFSYM}, '\0', "SYMBOL=EXPRESSION", "Define a symbol", TWO_DASHES},
    {{"dynamic-linker", R, nullptr, OPTION_DYNAMIC_LINKER}, '\0', "PROGRAM", "Set the dynamic linker to use", TWO_DASHES},
    {{"EB", N, nullptr, OPTION_EB}, '\0', nullptr, "Link big-endian objects", ONE_DASH},
    {{"EL", N, nullptr, OPTION_EL}, '\0', nullptr, "Link little-endian objects", ONE_DASH},
    {{"embedded-relocs", N, nullptr, OPTION_EMBEDDED_RELOCS}, '\0', nullptr, "Generate embedded relocs", TWO_DASHES},
    {{"force-exe-suffix", N, nullptr, OPTION_FORCE_EXE_SUFFIX}, '\0', nullptr, "Force generation of file with .exe suffix", TWO_DASHES},
    {{"help", N, nullptr, OPTION_HELP}, '\0', nullptr, "Print option help", TWO_DASHES},
    {{"Map", R, nullptr, OPTION_MAP}, '\0', "FILE", "Write a map file", ONE_DASH},
    {{"no-keep-memory", N, nullptr, OPTION_NO_KEEP_MEMORY}, '\0', nullptr, "Use less memory and more disk I/O", TWO_DASHES},
    {{"no-warn-mismatch", N, nullptr, OPTION_NO_WARN_MISMATCH}, '\0', nullptr, "Don't warn about mismatched input files", TWO_DASHES},
    {{"no-whole-archive", N, nullptr, OPTION_NO_WHOLE_ARCHIVE}, '\0', nullptr, "Turn off --whole-archive", TWO_DASHES},
    {{"noinhibit-exec", N, nullptr, OPTION_NOINHIBIT_EXEC}, '\0', nullptr, "Create an output file even if errors occur", TWO_DASHES},
    {{"noinhibit_exec", N, nullptr, OPTION_NOINHIBIT_EXEC}, '\0', nullptr, nullptr, NO_HELP},
    {{"oformat", R, nullptr, OPTION_OFORMAT}, '\0', "TARGET", "Specify target of output file", TWO_DASHES},
    {{"qmagic", N, nullptr, OPTION_IGNORE}, '\0', nullptr, "Ignored for Linux compatibility", ONE_DASH},
    {{"Qy", N, nullptr, OPTION_IGNORE}, '\0', nullptr, "Ignored for SVR4 compatibility", ONE_DASH},
    {{"relax", N, nullptr, OPTION_RELAX}, '\0', nullptr, "Relax branches on certain targets", TWO_DASHES},
    {{"retain-symbols-file", R, nullptr, OPTION_RETAIN_SYMBOLS_FILE}, '\0', "FILE", "Keep only symbols listed in FILE", TWO_DASHES},
    {{"rpath", R, nullptr, OPTION_RPATH}, '\0', "PATH", "Set runtime shared library search path", ONE_DASH},
    {{"rpath-link", R, nullptr, OPTION_RPATH_LINK}, '\0', "PATH", "Set link time shared library search path", ONE_DASH},
    {{"shared", N, nullptr, OPTION_SHARED}, '\0', nullptr, "Create a shared library", ONE_DASH},
    {{"Bshareable", N, nullptr, OPTION_SHARED}, '\0', nullptr, nullptr, ONE_DASH},
    {{"sort-common", N, nullptr, OPTION_SORT_COMMON}, '\0', nullptr, "Sort common symbols by size", TWO_DASHES},
    {{"sort_common", N, nullptr, OPTION_SORT_COMMON}, '\0', nullptr, nullptr, NO_HELP},
    {{"split-by-file", N, nullptr, OPTION_SPLIT_BY_FILE}, '\0', nullptr, "Split output sections for each file", TWO_DASHES},
    {{"split-by-reloc", R, nullptr, OPTION_SPLIT_BY_RELOC}, '\0', "COUNT", "Split output sections every COUNT relocs", TWO_DASHES},
    {{"stats", N, nullptr, OPTION_STATS}, '\0', nullptr, "Print memory usage statistics", TWO_DASHES},
    {{"task-link", R, nullptr, OPTION_TASK_LINK}, '\0', "SYMBOL", "Do task level linking", TWO_DASHES},
    {{"traditional-format", N, nullptr, OPTION_TRADITIONAL_FORMAT}, '\0', nullptr, "Use same format as native linker", TWO_DASHES},
    {{"Tbss", R, nullptr, OPTION_TBSS}, '\0', "ADDRESS", "Set address of .bss section", ONE_DASH},
    {{"Tdata", R, nullptr, OPTION_TDATA}, '\0', "ADDRESS", "Set address of .data section", ONE_DASH},
    {{"Ttext", R, nullptr, OPTION_TTEXT}, '\0', "ADDRESS", "Set address of .text section", ONE_DASH},
    {{"Ur", N, nullptr, OPTION_UR}, '\0', nullptr, "Build global constructor/destructor tables", ONE_DASH},
    {{"verbose", N, nullptr, OPTION_VERBOSE}, '\0', nullptr, "Output lots of information during link", TWO_DASHES},
    {{"dll-verbose", N, nullptr, OPTION_VERBOSE}, '\0', nullptr, nullptr, NO_HELP},
    {{"version-script", R, nullptr, OPTION_VERSION_SCRIPT}, '\0', "FILE", "Read version information script", TWO_DASHES},
    {{"warn-common", N, nullptr, OPTION_WARN_COMMON}, '\0', nullptr, "Warn about duplicate common symbols", TWO_DASHES},
    {{"warn-constructors", N, nullptr, OPTION_WARN_CONSTRUCTORS}, '\0', nullptr, "Warn if global constructors/destructors are seen", TWO_DASHES},
    {{"warn-multiple-gp", N, nullptr, OPTION_WARN_MULTIPLE_GP}, '\0', nullptr, "Warn if the multiple GP values are used", TWO_DASHES},
    {{"warn-once", N, nullptr, OPTION_WARN_ONCE}, '\0', nullptr, "Warn only once per undefined symbol", TWO_DASHES},
    {{"warn-section-align", N, nullptr, OPTION_WARN_SECTION_ALIGN}, '\0', nullptr, "Warn if start of section changes due to alignment", TWO_DASHES},
    {{"whole-archive", N, nullptr, OPTION_WHOLE_ARCHIVE}, '\0', nullptr, "Include all objects from following archives", TWO_DASHES},
    {{"wrap", R, nullptr, OPTION_WRAP}, '\0', "SYMBOL", "Use wrapper functions for SYMBOL", TWO_DASHES},
};

namespace {

// Usable at compile time, where std::strcmp is not. Null equals only null, which lets the checks
// below pass over rows without a name or help text.
constexpr bool same_text(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != '\0' && *a == *b) ++a, ++b;
  // The loop stops at the first difference or at the end of the first text, so this holds only if
  // both ended together: "wrap" against "wra" compares 'p' with the null and fails.
  return *a == *b;
}

// Every row is filled, the first and last are where they belong, a row
// without a help text follows one that has one, long-only rows have a
// private value, and a short letter is what its row's long option returns
// (except --version, which ends the run where -v does not).
constexpr bool table_is_sound() {
  if (!same_text(vek_options[0].doc, "Shared library control for HP/UX compatibility"))
    return false;
  // If the count is larger than the number of rows, the spare elements are zero-filled and the
  // last name is null, so this comparison also catches a table that is too short.
  if (!same_text(vek_options[vek_option_count - 1].opt.name, "wrap")) return false;
  // help() attaches undocumented rows to a documented one before them, so the first row needs a
  // text of its own.
  if (vek_options[0].doc == nullptr) return false;
  for (const vek_options_row &row : vek_options) {
    if (row.opt.name == nullptr && row.shortopt == '\0') return false;
    // With a flag set, the scanner would store the value through it and return 0, and the switch
    // in parse_args would not see the option.
    if (row.opt.flag != nullptr) return false;
    // The letter 'd' is let through for "dp", which has no short form of its own but shares the
    // case of -d and -dc.
    if (row.opt.name != nullptr && row.shortopt == '\0' &&
        (row.opt.val < 150 || row.opt.val > 195) && row.opt.val != 'd')
      return false;
    // The scanner returns the letter itself for a short option and val for a long one, so they
    // must agree for both spellings to reach the same case.
    if (row.shortopt != '\0' && row.opt.val != row.shortopt && row.opt.val != OPTION_VERSION)
      return false;
  }
  return true;
}
static_assert(table_is_sound());

}  // namespace

namespace {

void print_short_version() {
  std::printf("ZEB vek version %s (with MOX %s)\n", vek_version_string, vek_mox_version_string);
}

void print_emulations() {
  std::printf("  Supported emulations:\n");
  // The list carries no count; a null pointer ends it.
  for (const vek_emulation_vector *const *e = vek_emulations; *e != nullptr; ++e)
    std::printf("   %s\n", (*e)->emulation_name);
}

// Being noreturn, this can end its case in parse_args without a break.
[[noreturn]] void print_version_banner() {
  std::printf("ZEB vek %s\n", vek_version_string);
  std::printf("This program is part of the ZEB tool-chain for MIPS ECOFF targets.\n");
  std::printf("It is provided as is, with no warranty of any kind.\n");
  print_emulations();
  xexit(0);
}

// Appends `text` to a ':'-joined list (kept with the statements until exit).
const char *join_path(const char *list, const char *text) {
  // The first path is returned uncopied, so the list may point straight into the argument vector
  // until a second path is joined to it.
  if (list == nullptr) return text;
  std::size_t a = std::strlen(list);
  std::size_t b = std::strlen(text);
  // Two extra bytes cover the ':' and the final null: joining "/a" and "/lib" takes 2 + 4 + 2 = 8
  // bytes. The old list is left untouched.
  char *s = static_cast<char *>(stat_alloc(a + b + 2));
  std::memcpy(s, list, a);
  s[a] = ':';
  // Copying b + 1 bytes brings the terminating null along.
  std::memcpy(s + a + 1, text, b + 1);
  return s;
}

// Shared by -r, -i, -Ur and --task-link. The constructor setting is overwritten on each call, so
// the last of these options decides: "-Ur -r" ends without constructor tables. The emulation's
// get_script later reads both settings to choose its built-in script.
void relocatable_output(bool constructors) {
  config.build_constructors = constructors ? 1 : 0;
  link_info.relocateable = true;
  config.magic_demand_paged = 0;
  config.text_read_only = 0;
  config.dynamic_link = 0;
}

// Reads a script file given on the command line now.
void read_script_file(const char *name, vek_parser_input input) {
  // The kind of input must be set and the file opened before yyparse, which takes no arguments and
  // relies on that shared state. Parsing happens at once, in the middle of the option scan, so the
  // script's statements fall between those of the options around it.
  parser_input = input;
  vekfile_open_command_file(name);
  yyparse();
}

// Parses SYMBOL=EXPRESSION from memory instead of a file. lex_string holds the text just for the
// length of the parse and is cleared so that later parses from files don't find it.
void read_defsym(const char *text) {
  lex_string = text;
  lex_redirect(text);
  parser_input = input_defsym;
  yyparse();
  lex_string = nullptr;
}

// The short-option string and the long-option array, made from the table once.
char short_options[2 + 3 * vek_option_count];
// The extra element holds the all-zero record that marks the end of the array for the scanner.
util::long_option long_options[vek_option_count + 1];

// Turns the table into the two forms getopt expects. The leading '-' makes it hand back plain file
// names in their place among the options, as code 1, instead of moving them to the end; groups and
// --whole-archive depend on that order. The size of short_options allows for this dash, a letter
// and two colons per row, and the null. The string starts "-a:A:b:c:de:E".
void build_scanner_inputs() {
  char *p = short_options;
  *p++ = '-';
  int n = 0;
  for (const vek_options_row &row : vek_options) {
    if (row.shortopt != '\0') {
      *p++ = row.shortopt;
      // One colon means a required argument and two an optional one, so an optional row passes
      // both tests.
      if (row.opt.has_arg != no_argument) *p++ = ':';
      if (row.opt.has_arg == util::optional_argument) *p++ = ':';
    }
    // Rows known only by a letter are skipped here, so indexes into long_options don't match those
    // of the table.
    if (row.opt.name != nullptr) long_options[n++] = row.opt;
  }
  *p = '\0';
  long_options[n] = util::long_option{nullptr, 0, nullptr, 0};
}

// A writable array with static storage, because parse_args puts its address into argv, whose
// elements are plain char pointers.
char shared_text[] = "--shared";

}  // namespace

// Splits a ':'-separated list and adds each directory as -L would. Empty pieces are dropped, so
// "/lib::/usr/lib" adds two directories, and a trailing ':' adds nothing more.
void set_default_dirlist(const char *dirlist) {
  const char *p = dirlist;
  for (;;) {
    const char *end = std::strchr(p, ':');
    std::size_t n = end != nullptr ? std::size_t(end - p) : std::strlen(p);
    if (n > 0) {
      // The pieces are not null-terminated inside the list, so each gets its own copy.
      char *dir = static_cast<char *>(stat_alloc(n + 1));
      std::memcpy(dir, p, n);
      dir[n] = '\0';
      vekfile_add_library_path(dir, true);
    }
    if (end == nullptr) break;
    p = end + 1;
  }
}

void set_section_start(const char *section, const char *value) {
  char *end;
  // The base is fixed at 16, so "a8010000" and "0xa8010000" mean the same address, and "100" means
  // 256. Anything left over after the digits is reported.
  unsigned long v = std::strtoul(value, &end, 16);
  if (*end != '\0') einfo("%P%F: invalid hex number `%s'\n", value);
  lang_section_start(section, exp_intop(mox_vma(v)));
}

// Prints one entry per documented row, merging in the undocumented rows that follow it. The group
// is walked twice, first for short letters and then for long names, so that all the letters come
// first. Rows marked NO_HELP are accepted on the command line but left out here.
void help() {
  std::printf("Usage: %s [options] file...\n", program_name);
  std::printf("Options:\n");
  for (int i = 0; i < vek_option_count; ++i) {
    if (vek_options[i].doc == nullptr) continue;
    // Tracks the columns printed so far, starting with the two-space indent. Each printf below
    // needs a matching addition, or the help texts lose their alignment.
    std::size_t len = 2;
    std::printf("  ");
    bool comma = false;
    int j = i;
    do {
      const vek_options_row &row = vek_options[j];
      if (row.shortopt != '\0' && row.control != NO_HELP) {
        std::printf("%s-%c", comma ? ", " : "", row.shortopt);
        // ", -o" is four columns, "-o" alone two.
        len += comma ? 4 : 2;
        if (row.arg != nullptr) {
          if (row.opt.has_arg != util::optional_argument) {
            std::printf(" ");
            ++len;
          }
          std::printf("%s", row.arg);
          len += std::strlen(row.arg);
        }
        comma = true;
      }
      ++j;
    } while (j < vek_option_count && vek_options[j].doc == nullptr);
    // Back to the group's first row for the long names; comma keeps its value, so the first long
    // name is separated from any letters before it.
    j = i;
    do {
      const vek_options_row &row = vek_options[j];
      if (row.opt.name != nullptr && row.control != NO_HELP) {
        std::printf("%s-%s%s", comma ? ", " : "", row.control == TWO_DASHES ? "-" : "",
                    row.opt.name);
        // The 3 counts ", -" and the 1 a lone dash; a double-dash option adds one more.
        len += (comma ? 3 : 1) + std::strlen(row.opt.name) + (row.control == TWO_DASHES ? 1 : 0);
        if (row.arg != nullptr) {
          std::printf(" %s", row.arg);
          len += 1 + std::strlen(row.arg);
        }
        comma = true;
      }
      ++j;
    } while (j < vek_option_count && vek_options[j].doc == nullptr);
    // Help texts start at column 30. "  -o FILE, --output FILE" takes 24 columns and is padded
    // with 6 spaces. "  -A ARCH, --architecture ARCH" takes exactly 30, leaving no room for a gap,
    // so its text moves to the next line behind 30 spaces.
    if (len >= 30) {
      std::printf("\n");
      len = 0;
    }
    do {
      std::printf(" ");
      ++len;
    } while (len < 30);
    std::printf("%s\n", vek_options[i].doc);
  }

  std::printf("%s: supported targets:", program_name);
  const char **targets = mox_target_list();
  for (const char **t = targets; t != nullptr && *t != nullptr; ++t) std::printf(" %s", *t);
  // Frees the array alone, not the names in it; freeing null is harmless, matching the null test
  // in the loop.
  std::free(targets);
  std::printf("\n");
  std::printf("%s: supported emulations: ", program_name);
  vekemul_list_emulations(stdout);
  std::printf("\n");
  std::printf("\nReport bugs to the maintainers of the ZEB tool-chain.\n");
}

void parse_args(int argc, char **argv) {
  // The scanner reads both tables on its first call, so they have to be filled before the loop.
  build_scanner_inputs();

  // -G without a number after it means --shared.
  for (int i = 1; i < argc; ++i) {
    // Done before scanning, because the table gives -G a required argument and the scanner would
    // swallow the next word. "-G 8" stays a size, "-G main.o" turns into "--shared main.o", and
    // "-G8" doesn't match and stays a size too.
    if (std::strcmp(argv[i], "-G") == 0 &&
        (i + 1 == argc || !std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))))
      argv[i] = shared_text;
  }

  bool ingroup = false;
  const char *default_dirlist = nullptr;
  // No real index is -1, so the emulation is asked before the first word.
  int last_optind = -1;
  for (;;) {
    // The emulation gets the first look at a new word; if it takes the word, the loop starts over
    // without scanning. While the scanner is still inside a word of bundled letters, optind has
    // not moved and the emulation is not asked again.
    if (util::optind != last_optind) {
      if (vekemul_parse_args(argc, argv)) continue;
      last_optind = util::optind;
    }
    int longind = 0;
    // The long_only form also accepts long names behind a single dash, which "-Map" and "-Ttext"
    // need.
    int optc = util::getopt_long_only(argc, argv, short_options, long_options, &longind);
    if (optc == -1) break;
    const char *arg = util::optarg;
    switch (optc) {
      case '?':
        xexit(1);
      case 1:
        lang_add_input_file(arg, lang_input_file_is_file_enum, nullptr);
        break;
      case 'a':
        if (std::strcmp(arg, "archive") == 0)
          config.dynamic_link = 0;
        else if (std::strcmp(arg, "shared") == 0 || std::strcmp(arg, "default") == 0)
          config.dynamic_link = 1;
        else
          einfo("%P%F: unrecognized -a option `%s'\n", arg);
        break;
      // The keyword is checked but has no effect on the link.
      case OPTION_ASSERT:
        if (std::strcmp(arg, "definitions") != 0 && std::strcmp(arg, "nodefinitions") != 0 &&
            std::strcmp(arg, "nosymbolic") != 0 && std::strcmp(arg, "pure-text") != 0)
          einfo("%P%F: unrecognized -assert option `%s'\n", arg);
        break;
      case 'A': {
        std::size_t n = std::strlen(arg);
        // Lowercases a copy, leaving the argument vector as the user typed it. The cast to
        // unsigned char is needed because tolower is undefined for negative values other than EOF.
        char *lower = static_cast<char *>(stat_alloc(n + 1));
        std::memcpy(lower, arg, n + 1);
        for (char *p = lower; *p != '\0'; ++p)
          *p = char(std::tolower(static_cast<unsigned char>(*p)));
        vekfile_add_arch(lower);
        break;
      }
      case 'b':
        lang_add_target(arg);
        break;
      case 'c':
        read_script_file(arg, input_mri_script);
        break;
      case OPTION_CALL_SHARED:
        config.dynamic_link = 1;
        break;
      case OPTION_NON_SHARED:
        config.dynamic_link = 0;
        break;
      case OPTION_CREF:
        command_line.cref = 1;
        link_info.notice_all = true;
        break;
      case 'd':
        command_line.force_common_definition = 1;
        break;
      case OPTION_DEFSYM:
        read_defsym(arg);
        break;
      case OPTION_DYNAMIC_LINKER:
        command_line.interpreter = arg;
        break;
      case OPTION_EB:
        command_line.endian = ENDIAN_BIG;
        break;
      case OPTION_EL:
        command_line.endian = ENDIAN_LITTLE;
        break;
      case OPTION_EMBEDDED_RELOCS:
        command_line.embedded_relocs = 1;
        break;
      case 'e':
        lang_add_entry(arg, true);
        break;
      case 'E':
        command_line.export_dynamic = 1;
        break;
      case 'f': {
        std::size_t n = 0;
        if (command_line.auxiliary_filters != nullptr) {
          while (command_line.auxiliary_filters[n] != nullptr) ++n;
        }
        // The null-terminated list is rebuilt for each -f, with room for the old names, the new
        // one and the end mark: a third -f finds n = 2 and allocates 4 slots.
        const char **list =
            static_cast<const char **>(stat_alloc((n + 2) * sizeof(const char *)));
        for (std::size_t k = 0; k < n; ++k) list[k] = command_line.auxiliary_filters[k];
        list[n] = arg;
        list[n + 1] = nullptr;
        command_line.auxiliary_filters = list;
        break;
      }
      case 'F':
        command_line.filter_shlib = arg;
        break;
      case OPTION_FORCE_EXE_SUFFIX:
        command_line.force_exe_suffix = 1;
        break;
      case 'G': {
        char *end;
        // Base 0 lets the prefix choose the notation: "16", "0x10" and "020" all give 16.
        unsigned long v = std::strtoul(arg, &end, 0);
        if (*end != '\0') einfo("%P%F: invalid number `%s'\n", arg);
        g_switch_value = uint32_t(v);
        break;
      }
      // Accepted without effect. The table's argument rule still matters for -m, -O and -z: it
      // makes the scanner consume their argument, which would otherwise arrive as an input file.
      case 'g':
      case 'm':
      case 'O':
      case 'z':
      case OPTION_IGNORE:
        break;
      case OPTION_HELP:
        help();
        xexit(0);
      case 'L':
        vekfile_add_library_path(arg, true);
        break;
      case 'l':
        lang_add_input_file(arg, lang_input_file_is_l_enum, nullptr);
        break;
      case 'M':
        // "-" stands for standard output. -M and -Map set the same field, so the later one wins.
        config.map_filename = "-";
        break;
      case OPTION_MAP:
        config.map_filename = arg;
        break;
      case 'n':
        config.magic_demand_paged = 0;
        config.dynamic_link = 0;
        break;
      case 'N':
        config.text_read_only = 0;
        config.magic_demand_paged = 0;
        config.dynamic_link = 0;
        break;
      case OPTION_NO_KEEP_MEMORY:
        link_info.keep_memory = false;
        break;
      case OPTION_NO_WARN_MISMATCH:
        command_line.warn_mismatch = 0;
        break;
      case OPTION_NO_WHOLE_ARCHIVE:
        // Switched in scan order, so where the option stands among the input files matters.
        whole_archive = false;
        break;
      case OPTION_NOINHIBIT_EXEC:
        force_make_executable = true;
        break;
      case 'o':
        lang_add_output(arg, false);
        break;
      case OPTION_OFORMAT:
        lang_add_output_format(arg, nullptr, nullptr, false);
        break;
      case 'i':
      case 'r':
        relocatable_output(false);
        break;
      case OPTION_UR:
        relocatable_output(true);
        break;
      case 'R': {
        struct stat s;
        // An existing file that is not a directory supplies symbols only. A directory, or a path
        // that stat can't find, is added to the run-time search path, just as -rpath would do.
        if (stat(arg, &s) == 0 && !S_ISDIR(s.st_mode))
          lang_add_input_file(arg, lang_input_file_is_symbols_only_enum, nullptr);
        else
          command_line.rpath = join_path(command_line.rpath, arg);
        break;
      }
      case OPTION_RELAX:
        command_line.relax = 1;
        break;
      case OPTION_RETAIN_SYMBOLS_FILE:
        add_keepsyms_file(arg);
        break;
      case OPTION_RPATH:
        command_line.rpath = join_path(command_line.rpath, arg);
        break;
      case OPTION_RPATH_LINK:
        command_line.rpath_link = join_path(command_line.rpath_link, arg);
        break;
      case 's':
        // -s and -S write the same field, so "-s -S" ends up stripping debugging symbols only. -x
        // and -X share theirs in the same way.
        link_info.strip = strip_all;
        break;
      case 'S':
        link_info.strip = strip_debugger;
        break;
      case 'x':
        link_info.discard = discard_all;
        break;
      case 'X':
        link_info.discard = discard_l;
        break;
      case OPTION_SHARED:
        link_info.shared = true;
        break;
      case 'h':
        command_line.soname = arg;
        break;
      case OPTION_SORT_COMMON:
        config.sort_common = 1;
        break;
      case OPTION_SPLIT_BY_FILE:
        config.split_by_file = 1;
        break;
      case OPTION_SPLIT_BY_RELOC:
        config.split_by_reloc = uint32_t(std::strtoul(arg, nullptr, 10));
        break;
      case OPTION_STATS:
        config.stats = 1;
        break;
      case OPTION_SYMBOLIC:
        link_info.symbolic = true;
        break;
      case 't':
        trace_files = true;
        break;
      case 'T':
        read_script_file(arg, input_script);
        break;
      case OPTION_TASK_LINK:
        // Implies what -Ur does, on top of its own setting.
        link_info.task_link = true;
        relocatable_output(true);
        break;
      case OPTION_TBSS:
        set_section_start(".bss", arg);
        break;
      case OPTION_TDATA:
        set_section_start(".data", arg);
        break;
      case OPTION_TTEXT:
        set_section_start(".text", arg);
        break;
      case OPTION_TRADITIONAL_FORMAT:
        link_info.traditional_format = true;
        break;
      case 'u':
        veklang_add_undef(arg);
        break;
      // Unlike --version, the run goes on after this, so -v can accompany a real link.
      case 'v':
        print_short_version();
        version_printed = true;
        break;
      case 'V':
        print_short_version();
        print_emulations();
        version_printed = true;
        break;
      case OPTION_VERBOSE:
        print_short_version();
        print_emulations();
        version_printed = true;
        trace_file_tries = true;
        break;
      case OPTION_VERSION:
        print_version_banner();
      case OPTION_VERSION_SCRIPT: {
        // A version script supplements the linker script rather than standing in for it. It goes
        // through the same reader as -T, so had_script is put back to record only whether a real
        // linker script was given.
        bool saved = had_script;
        read_script_file(arg, input_version_script);
        had_script = saved;
        break;
      }
      case OPTION_WARN_COMMON:
        config.warn_common = 1;
        break;
      case OPTION_WARN_CONSTRUCTORS:
        config.warn_constructors = 1;
        break;
      case OPTION_WARN_MULTIPLE_GP:
        config.warn_multiple_gp = 1;
        break;
      case OPTION_WARN_ONCE:
        config.warn_once = 1;
        break;
      case OPTION_WARN_SECTION_ALIGN:
        config.warn_section_align = 1;
        break;
      case OPTION_WHOLE_ARCHIVE:
        whole_archive = true;
        break;
      case OPTION_WRAP:
        add_wrap(arg);
        break;
      case 'y':
        add_ysym(arg);
        break;
      case 'Y':
        // Drops an optional "P," so that "P,/usr/lib:/lib" and "/usr/lib:/lib" are equal. The list
        // is only remembered here; a later -Y replaces it.
        if (std::strncmp(arg, "P,", 2) == 0) arg += 2;
        default_dirlist = arg;
        break;
      case '(':
        // One flag is enough to track groups because they can't nest; a second "(" ends the run
        // before the statement list is touched.
        if (ingroup) {
          std::fprintf(stderr, "%s: may not nest groups (--help for usage)\n", program_name);
          xexit(1);
        }
        lang_enter_group();
        ingroup = true;
        break;
      case ')':
        if (!ingroup) {
          std::fprintf(stderr, "%s: group ended before it began (--help for usage)\n",
                       program_name);
          xexit(1);
        }
        lang_leave_group();
        ingroup = false;
        break;
      default:
        xexit(1);
    }
  }

  // A group still open when the arguments run out is closed here, so the statements are complete
  // without a final ")".
  if (ingroup) lang_leave_group();
  // Added after the scan, so these directories are handed over later than those of -L, wherever -Y
  // stood on the command line.
  if (default_dirlist != nullptr) set_default_dirlist(default_dirlist);
}
