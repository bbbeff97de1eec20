// The built-in compiler table and link command, and the choice of a row for an input.
// The texts are in the template language (spec.h) and stay byte for byte as they are:
// specs files and -dumpspecs users rely on them.
#include "driver/compilers.h"

#include <cstring>

#include "driver/zorc.h"

// Picks the command template that turns one input into object code, and holds the built-in
// templates and the link template. A row's first text is either a real template, '@' plus the
// language whose row it borrows, or '#' for a compiler that is not installed. init_compilers makes
// a growable copy of this table, add_compiler appends to it and lookup_compiler searches it from
// the last row back, so init_compilers has to run first. That direction gives later rows priority:
// ".cc" appears twice here, and the later "@c++" row hides the "#C++" one.
const compiler_entry default_compilers[] = {
    {".cc", {"#C++", nullptr, nullptr, nullptr}},
    {".cxx", {"#C++", nullptr, nullptr, nullptr}},
    {".cpp", {"#C++", nullptr, nullptr, nullptr}},
    {".c++", {"#C++", nullptr, nullptr, nullptr}},
    {".C", {"#C++", nullptr, nullptr, nullptr}},
    {".ads", {"#Ada", nullptr, nullptr, nullptr}},
    {".adb", {"#Ada", nullptr, nullptr, nullptr}},
    {".ada", {"#Ada", nullptr, nullptr, nullptr}},
    {".f", {"#Fortran", nullptr, nullptr, nullptr}},
    {".for", {"#Fortran", nullptr, nullptr, nullptr}},
    {".F", {"#Fortran", nullptr, nullptr, nullptr}},
    {".fpp", {"#Fortran", nullptr, nullptr, nullptr}},
    {".p", {"#Pascal", nullptr, nullptr, nullptr}},
    {".pas", {"#Pascal", nullptr, nullptr, nullptr}},
    {".c", {"@c", nullptr, nullptr, nullptr}},
    {"@c",
     {"cpp -lang-c%{ansi:89} %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I\t%{C:%{!E:%eZEB "
      "C does not support -C without using -E}}\t%{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD "
      "%b.d} %{MG}        -undef -D__ZEBC__=%v1 -D__ZEBC_MINOR__=%v2\t%{ansi:-trigraphs "
      "-D__STRICT_ANSI__}\t%{!undef:%{!ansi:%p} %P} %{trigraphs}         %c %{O*:%{!O0:-D__OPTIMIZE__}} "
      "%{traditional} %{ftraditional:-traditional}        %{traditional-cpp:-traditional}\t%{g*} "
      "%{W*} %{w} %{pedantic*} %{H} %{d*} %C %{D*} %{U*} %{i*} %Z        %i %{!M:%{!MM:%{!E:%{!pipe:%g.i}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} "
      "|\n",
      "%{!M:%{!MM:%{!E:drell %{!pipe:%g.i} %1 \t\t   %{!Q:-quiet} -dumpbase %b.c "
      "%{d*} %{m*} %{a*}\t\t   %{g*} %{O*} %{W*} %{w} %{pedantic*} %{ansi} \t\t   %{traditional} "
      "%{v:-version} %{pg:-p} %{p} %{f*}\t\t   %{aux-info*}\t\t   %{pg:%{fomit-frame-pointer:%e-pg "
      "and -fomit-frame-pointer are incompatible}}\t\t   %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o "
      "%{|!pipe:%g.s}} |\n              %{!S:yomp %a %Y\t\t      %{c:%W{o*}%{!o*:-o "
      "%w%b%O}}%{!c:-o %d%w%u%O}                      %{!pipe:%g.s} %A\n }}}}",
      nullptr,
      nullptr}},
    {"-",
     {"%{E:cpp -lang-c%{ansi:89} %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I\t%{C:%{!E:%eZEB "
      "C does not support -C without using -E}}\t%{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD "
      "%b.d} %{MG}        -undef -D__ZEBC__=%v1 -D__ZEBC_MINOR__=%v2\t%{ansi:-trigraphs "
      "-D__STRICT_ANSI__}\t%{!undef:%{!ansi:%p} %P} %{trigraphs}        %c %{O*:%{!O0:-D__OPTIMIZE__}} "
      "%{traditional} %{ftraditional:-traditional}        %{traditional-cpp:-traditional}\t%{g*} "
      "%{W*} %{w} %{pedantic*} %{H} %{d*} %C %{D*} %{U*} %{i*} %Z        %i %W{o*}} "
      "   %{!E:%e-E required when input is from standard input}",
      nullptr,
      nullptr,
      nullptr}},
    {".m", {"@objective-c", nullptr, nullptr, nullptr}},
    {"@objective-c",
     {"cpp -lang-objc %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I\t%{C:%{!E:%eZEB "
      "C does not support -C without using -E}}\t%{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD "
      "%b.d} %{MG}        -undef -D__OBJC__ -D__ZEBC__=%v1 -D__ZEBC_MINOR__=%v2\t "
      "%{ansi:-trigraphs -D__STRICT_ANSI__}\t%{!undef:%{!ansi:%p} %P} %{trigraphs} "
      "       %c %{O*:%{!O0:-D__OPTIMIZE__}} %{traditional} %{ftraditional:-traditional} "
      "       %{traditional-cpp:-traditional}\t%{g*} %{W*} %{w} %{pedantic*} %{H} "
      "%{d*} %C %{D*} %{U*} %{i*} %Z        %i %{!M:%{!MM:%{!E:%{!pipe:%g.i}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} "
      "|\n",
      "%{!M:%{!MM:%{!E:drellobj %{!pipe:%g.i} %1 \t\t   %{!Q:-quiet} -dumpbase %b.m "
      "%{d*} %{m*} %{a*}\t\t   %{g*} %{O*} %{W*} %{w} %{pedantic*} %{ansi} \t\t   %{traditional} "
      "%{v:-version} %{pg:-p} %{p} %{f*}     \t\t   -lang-objc %{gen-decls} \t\t   "
      "%{aux-info*}\t\t   %{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer "
      "are incompatible}}\t\t   %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} "
      "|\n              %{!S:yomp %a %Y\t\t      %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
      "%d%w%u%O}                      %{!pipe:%g.s} %A\n }}}}",
      nullptr,
      nullptr}},
    {".h", {"@c-header", nullptr, nullptr, nullptr}},
    {"@c-header",
     {"%{!E:%eCompilation of header file requested}     cpp %{nostdinc*} %{C} %{v} "
      "%{A*} %{I*} %{P} %I\t%{C:%{!E:%eZEB C does not support -C without using -E}}\t "
      "%{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD %b.d} %{MG}        -undef -D__ZEBC__=%v1 "
      "-D__ZEBC_MINOR__=%v2\t %{ansi:-trigraphs -D__STRICT_ANSI__}\t%{!undef:%{!ansi:%p} "
      "%P} %{trigraphs}        %c %{O*:%{!O0:-D__OPTIMIZE__}} %{traditional} %{ftraditional:-traditional} "
      "       %{traditional-cpp:-traditional}\t%{g*} %{W*} %{w} %{pedantic*} %{H} "
      "%{d*} %C %{D*} %{U*} %{i*} %Z        %i %W{o*}",
      nullptr,
      nullptr,
      nullptr}},
    {".i", {"@cpp-output", nullptr, nullptr, nullptr}},
    {"@cpp-output",
     {"%{!M:%{!MM:%{!E:drell %i %1 %{!Q:-quiet} %{d*} %{m*} %{a*}\t\t\t%{g*} %{O*} "
      "%{W*} %{w} %{pedantic*} %{ansi}\t\t\t%{traditional} %{v:-version} %{pg:-p} "
      "%{p} %{f*}\t\t\t%{aux-info*}\t\t\t%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer "
      "are incompatible}}\t\t\t%{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o %{|!pipe:%g.s}} |\n\t\t "
      "    %{!S:yomp %a %Y\t\t\t     %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O}\t\t\t "
      "    %{!pipe:%g.s} %A\n }}}}",
      nullptr,
      nullptr,
      nullptr}},
    {".s", {"@assembler", nullptr, nullptr, nullptr}},
    {"@assembler",
     {"%{!M:%{!MM:%{!E:%{!S:yomp %a %Y\t\t            %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
      "%d%w%u%O}\t\t\t    %i %A\n }}}}",
      nullptr,
      nullptr,
      nullptr}},
    {".S", {"@assembler-with-cpp", nullptr, nullptr, nullptr}},
    {"@assembler-with-cpp",
     {"cpp -lang-asm %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I\t%{C:%{!E:%eZEB "
      "C does not support -C without using -E}}\t%{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD "
      "%b.d} %{MG} %{trigraphs}        -undef -$ %{!undef:%p %P} -D__ASSEMBLER__ "
      "        %c %{O*:%{!O0:-D__OPTIMIZE__}} %{traditional} %{ftraditional:-traditional} "
      "       %{traditional-cpp:-traditional}\t%{g*} %{W*} %{w} %{pedantic*} %{H} "
      "%{d*} %C %{D*} %{U*} %{i*} %Z        %i %{!M:%{!MM:%{!E:%{!pipe:%g.s}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} "
      "|\n",
      "%{!M:%{!MM:%{!E:%{!S:yomp %a %Y                    %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o "
      "%d%w%u%O}\t\t    %{!pipe:%g.s} %A\n }}}}",
      nullptr,
      nullptr}},
    {".cc", {"@c++", nullptr, nullptr, nullptr}},
    {".cp", {"@c++", nullptr, nullptr, nullptr}},
    {".cxx", {"@c++", nullptr, nullptr, nullptr}},
    {".cpp", {"@c++", nullptr, nullptr, nullptr}},
    {".c++", {"@c++", nullptr, nullptr, nullptr}},
    {".C", {"@c++", nullptr, nullptr, nullptr}},
    {"@c++",
     {"cpp -lang-c++ %{nostdinc*} %{C} %{v} %{A*} %{I*} %{P} %I\t%{C:%{!E:%eZEB "
      "C++ does not support -C without using -E}}\t%{M} %{MM} %{MD:-MD %b.d} %{MMD:-MMD "
      "%b.d} %{MG}\t-undef -D__ZEBC__=%v1 -D__ZEBG__=%v1 -D__cplusplus -D__ZEBC_MINOR__=%v2\t%{ansi:-trigraphs "
      "-D__STRICT_ANSI__} %{!undef:%{!ansi:%p} %P}\t%{!fno-exceptions:-D__EXCEPTIONS} "
      "       %c %{O*:%{!O0:-D__OPTIMIZE__}} %{trigraphs}\t%{g*} %{W*} %{w} %{pedantic*} "
      "%{H} %{d*} %C %{D*} %{U*} %{i*} %Z        %i %{!M:%{!MM:%{!E:%{!pipe:%g.ii}}}}%{E:%W{o*}}%{M:%W{o*}}%{MM:%W{o*}} "
      "|\n",
      "%{!M:%{!MM:%{!E:drellplus %{!pipe:%g.ii} %1 %2\t\t\t    %{!Q:-quiet} -dumpbase "
      "%b.cc %{d*} %{m*} %{a}\t\t\t    %{g*} %{O*} %{W*} %{w} %{pedantic*} %{ansi}\t\t\t "
      "   %{v:-version} %{pg:-p} %{p}\t\t\t    %{f*} %{+e*} %{aux-info*}\t\t\t    %{pg:%{fomit-frame-pointer:%e-pg "
      "and -fomit-frame-pointer are incompatible}}\t\t\t    %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o "
      "%{|!pipe:%g.s}}|\n              %{!S:yomp %a %Y\t\t      %{c:%W{o*}%{!o*:-o "
      "%w%b%O}}%{!c:-o %d%w%u%O}                      %{!pipe:%g.s} %A\n }}}}",
      nullptr,
      nullptr}},
    {".ii", {"@c++-cpp-output", nullptr, nullptr, nullptr}},
    {"@c++-cpp-output",
     {"%{!M:%{!MM:%{!E:drellplus %i %1 %2 %{!Q:-quiet} %{d*} %{m*} %{a}\t\t\t    %{g*} "
      "%{O*} %{W*} %{w} %{pedantic*} %{ansi}\t\t\t    %{v:-version} %{pg:-p} %{p}\t\t\t "
      "   %{f*} %{+e*} %{aux-info*}\t\t\t    %{pg:%{fomit-frame-pointer:%e-pg and "
      "-fomit-frame-pointer are incompatible}}\t\t\t    %{S:%W{o*}%{!o*:-o %b.s}}%{!S:-o "
      "%{|!pipe:%g.s}} |\n\t            %{!S:yomp %a %Y\t\t\t    %{c:%W{o*}%{!o*:-o "
      "%w%b%O}}%{!c:-o %d%w%u%O}\t\t\t    %{!pipe:%g.s} %A\n }}}}",
      nullptr,
      nullptr,
      nullptr}},
    {nullptr, {nullptr, nullptr, nullptr, nullptr}},
};
// Counts the rows without the all-null one at the end; init_compilers uses it as the starting
// value of n_compilers.
const int n_default_compilers = 36;
// Stops the build when a row is added or dropped without changing the count. With a count too
// high, the searches would start on the all-null row and read its null suffix.
static_assert(sizeof default_compilers / sizeof default_compilers[0] == 36 + 1);

// A heap copy, because default_compilers is const and of fixed size while rows from specs files
// have to be appended. Null until init_compilers runs.
compiler_entry *compilers;
// Leaves out the closing row, which therefore sits at compilers[n_compilers]. The searches start
// at n_compilers - 1 and so find nothing while this is still 0.
int n_compilers;

// The outer guards drop the whole command for -fsyntax-only, -c, -M, -MM, -E and -S, the runs that
// stop before linking; the six braces at the end close those six guards, so a new guard needs one
// more. Inside, -A, -nostdlib and -nostartfiles each remove both %S and %E, which must stay under
// the same conditions, while -nostdlib or -nodefaultlibs removes the %G %L %G group.
const char *link_command_spec =
    "%{!fsyntax-only:  %{!c:%{!M:%{!MM:%{!E:%{!S:vek %l %X %{o*} %{A} %{d} %{e*} "
        "%{m} %{N} %{n} \t\t\t%{r} %{s} %{t} %{u*} %{x} %{z} %{Z}\t\t\t%{!A:%{!nostdlib:%{!nostartfiles:%S}}}\t\t\t%{static:} "
        "%{L*} %D %o\t\t\t%{!nostdlib:%{!nodefaultlibs:%G %L %G}}\t\t\t%{!A:%{!nostdlib:%{!nostartfiles:%E}}}\t\t\t%{T*}\t\t\t\n "
        "}}}}}}";

// Calling this again would start over from the built-in rows and lose the appended ones.
void init_compilers() {
  compilers = static_cast<compiler_entry *>(xmalloc(sizeof default_compilers));
  // The size covers 37 rows, so the all-null row is copied too. Only pointers are copied; the
  // texts stay shared with default_compilers.
  std::memcpy(compilers, default_compilers, sizeof default_compilers);
  n_compilers = n_default_compilers;
}

// Stores both pointers as they are, so the strings must live as long as the table. A new row
// overrides earlier rows of the same suffix, and a suffix such as "@c" replaces the language row
// for its aliases as well.
void add_compiler(const char *suffix, const char *spec) {
  // Room for the new row and the closing one: with 36 rows this asks for 38, fills index 36 and
  // closes at 37. The block may move, so row pointers taken from the table earlier are no longer
  // valid afterwards.
  compilers = static_cast<compiler_entry *>(
      xrealloc(compilers, (n_compilers + 2) * sizeof(compiler_entry)));
  // Overwrites the old all-null row; a new one is written after the count has gone up.
  compilers[n_compilers] = compiler_entry{suffix, {spec, nullptr, nullptr, nullptr}};
  n_compilers++;
  compilers[n_compilers] = compiler_entry{nullptr, {nullptr, nullptr, nullptr, nullptr}};
}

namespace {

// Finds the row whose suffix is '@' followed by exactly this language name. The search runs
// backwards so that a language row from a specs file wins over the built-in one.
const compiler_entry *language_row(const char *language) {
  for (int j = n_compilers - 1; j >= 0; j--)
    if (compilers[j].suffix[0] == '@' && std::strcmp(compilers[j].suffix + 1, language) == 0)
      return &compilers[j];
  // Reached both for an unknown language given by the caller and for an alias row whose target
  // does not exist; lookup_compiler answers null in either case.
  error("language %s not recognized", language);
  return nullptr;
}

}  // namespace

// Expects length to be the full length of name, since the suffix test compares up to the
// terminating NUL. The result points into the table or at the one static row, so use it before the
// next add_compiler or the next alias lookup.
const compiler_entry *lookup_compiler(const char *name, int length, const char *language) {
  if (language) {
    // "*" stands for no language at all: the input gets no row, whatever its suffix is.
    if (std::strcmp(language, "*") == 0) return nullptr;
    // An explicit language settles the choice alone: "c" for an input named "x.s" gives the "@c"
    // row, and the name is not looked at.
    return language_row(language);
  }
  const compiler_entry *found = nullptr;
  // Backwards, so that the row added last wins when several rows match.
  for (int j = n_compilers - 1; j >= 0; j--) {
    const char *suffix = compilers[j].suffix;
    int slen = static_cast<int>(std::strlen(suffix));
    // A lone "-" is matched by the first test only, as the second needs a name longer than the
    // suffix. For "foo.c" the length is 5 and slen 2, so the text from index 3, ".c", is compared.
    // The strict "less than" also keeps that index above zero, and a file named just ".c" matches
    // no ".c" row. Case counts: ".C" leads to "@c++" and ".c" to "@c".
    if ((suffix[0] == '-' && suffix[1] == 0 && std::strcmp(name, "-") == 0) ||
        (slen < length && std::strcmp(suffix, name + length - slen) == 0)) {
      found = &compilers[j];
      break;
    }
  }
  // Normal for inputs such as "foo.o", whose suffix has no built-in row.
  if (!found) return nullptr;
  // Full templates and '#' rows go back unchanged; noticing the '#' is left to the caller.
  if (found->spec[0][0] != '@') return found;

  // Skips the '@': for "foo.c" the text "@c" becomes "c", which finds the row "@c". Only one step
  // is taken, so a language row must hold real templates and not another alias. Resolving at
  // lookup time lets a language row added later take effect for the existing aliases.
  const compiler_entry *lang = language_row(found->spec[0] + 1);
  // A row naming a language that no row defines must not be used at all.
  if (!lang) return nullptr;
  // One input is compiled at a time, so one row serves every alias lookup.
  static compiler_entry row;
  // Keeps the suffix of the alias, so the caller sees ".c" here and not "@c".
  row.suffix = found->suffix;
  // All four slots are copied because a template may be spread over several, as in "@c" with its
  // preprocessor text first and the compile and assemble text second. It also clears what the
  // previous lookup left in the unused slots.
  for (int k = 0; k < 4; k++) row.spec[k] = lang->spec[k];
  return &row;
}
