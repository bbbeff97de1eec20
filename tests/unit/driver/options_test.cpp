// Long-option translation and the choice of compiler rows, as tables of cases.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/compilers.h"
#include "driver/options.h"
#include "driver/zorc.h"
#include "tests/unit/driver/driver_test_support.h"

namespace {

// The words after the program name, the words expected in their place, and the exact text expected
// on stderr.
struct translate_case {
  std::vector<std::string> in;
  std::vector<std::string> out;
  const char *messages;
};
// Case names in test listings: a stable text, not the record's bytes.
void PrintTo(const translate_case &c, std::ostream *os) { *os << (c.in.empty() ? "" : c.in[0]); }

// An abbreviation works when it fits one option: "--verb" gives "-v", while "--v" is ambiguous, is
// reported and yields no word. After such an error the remaining words are still translated, as
// "--mach x" shows by keeping "x". An option that takes a separate word protects it: in "-Xlinker
// --verb --verb" the first "--verb" is passed through and just the second becomes "-v".
const translate_case translate_cases[] = {
    {{"--version"}, {"-dumpversion"}, ""},
    {{"--verb"}, {"-v"}, ""},
    {{"--v"}, {}, "zorc: Ambiguous abbreviation --v\n"},
    {{"--"}, {}, "zorc: Ambiguous abbreviation --\n"},
    {{"--output=a.out"}, {"-o", "a.out"}, ""},
    {{"--output", "a.out"}, {"-o", "a.out"}, ""},
    {{"--out", "a.out"}, {"-o", "a.out"}, ""},
    {{"--output"}, {}, "zorc: Missing argument to `--output' option\n"},
    {{"--define-macro=X=1"}, {"-DX=1"}, ""},
    {{"--machine=mips3"}, {"-mmips3"}, ""},
    {{"--machine-mips3"}, {"-mmips3"}, ""},
    {{"--optimize"}, {"-O"}, ""},
    {{"--optimize=2"}, {"-O2"}, ""},
    {{"--debug"}, {"-g"}, ""},
    {{"--ansi=1"}, {"-ansi"}, "zorc: Extraneous argument to `--ansi' option\n"},
    {{"--warn-"}, {}, "zorc: Incomplete `--warn-' option\n"},
    {{"--warn-error"}, {"-Werror"}, ""},
    {{"--no-such-thing"}, {"-fno-such-thing"}, ""},
    {{"--for-assembler=x"}, {"-Wa", "x"}, ""},
    {{"--print-file-name", "libc.a"}, {"-print-file-name=libc.a"}, ""},
    {{"--include-with-prefix-after=d"}, {"-iwithprefix", "d"}, ""},
    {{"--mach", "x"}, {"x"}, "zorc: Ambiguous abbreviation --mach\n"},
    // Short options keep the words they take.
    {{"-o"}, {"-o"}, ""},
    {{"-D", "X", "f.c"}, {"-D", "X", "f.c"}, ""},
    {{"-DX", "f.c"}, {"-DX", "f.c"}, ""},
    {{"-Ttext", "0x100", "f.c"}, {"-Ttext", "0x100", "f.c"}, ""},
    {{"-Tfoo", "--verb"}, {"-Tfoo", "-v"}, ""},
    {{"-B", "--verb"}, {"-B", "--verb"}, ""},
    {{"-Xlinker", "--verb", "--verb"}, {"-Xlinker", "--verb", "-v"}, ""},
    {{"-include", "--verb"}, {"-include", "--verb"}, ""},
};

class TranslateTest : public testing::TestWithParam<translate_case> {};

TEST_P(TranslateTest, Translates) {
  const translate_case &c = GetParam();
  std::vector<const char *> argv{"zorc"};
  for (const std::string &w : c.in) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  // The closing null is in the vector but is not counted, as with the arguments of main().
  int argc = static_cast<int>(argv.size()) - 1;
  const char *const *vec = argv.data();
  testing::internal::CaptureStderr();
  // Both the count and the vector are replaced through the pointers, so from here on argc and vec
  // describe the translated command line.
  translate_options(&argc, &vec);
  // The new vector and its words are still allocated after the call; keeping them reachable stops
  // the leak check from counting them. The loop starts at 1 because word 0 is the literal put in
  // above.
  keep_for_run(vec);
  for (int i = 1; i < argc; i++) keep_for_run(vec[i]);
  // The whole of stderr is compared, so a case with an empty text also proves that nothing was
  // reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
  std::vector<std::string> got;
  for (int i = 1; i < argc; i++) got.emplace_back(vec[i]);
  EXPECT_EQ(got, c.out);
  EXPECT_STREQ(vec[0], "zorc");
  EXPECT_EQ(vec[argc], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranslateTest, testing::ValuesIn(translate_cases));

TEST(OptionMap, HasItsRowsInOrder) {
  // An assertion that ends the test, because the checks below index row 70, the last one.
  ASSERT_EQ(option_map_size, 71);
  EXPECT_STREQ(option_map[0].long_name, "--all-warnings");
  EXPECT_STREQ(option_map[70].long_name, "--");
  EXPECT_STREQ(option_map[70].arg_info, "*j");
}

// The recognised marks run parallel to the switches: entry i is the mark expected on switch i.
struct validate_case {
  const char *spec_text;  // just after "%{"
  std::vector<std::string> switches;
  std::vector<int> recognised;
};
void PrintTo(const validate_case &c, std::ostream *os) { *os << c.spec_text; }

// A plain name marks an exact match, so "EL}" marks EL but not ELX, and "O2" does not mark O. With
// a star the name is a prefix: "m*}" marks mips3. A leading "!" or "|!" makes no difference, since
// the switch is still named. A leading dot is a test of the input's suffix, so ".s:x}" leaves a
// switch called s unmarked.
const validate_case validate_cases[] = {
    {"EL}", {"EL", "ELX", "EB"}, {1, 0, 0}},
    {"!EL:x}", {"EL"}, {1}},
    {"|!pipe:x}", {"pipe"}, {1}},
    {"m*}", {"mips3", "EL"}, {1, 0}},
    {".s:x}", {"s"}, {0}},
    {"O2:-O2}", {"O", "O2"}, {0, 1}},
};

class ValidateTest : public testing::TestWithParam<validate_case> {};

TEST_P(ValidateTest, MarksTheNamedSwitches) {
  driver_test_init();
  const validate_case &c = GetParam();
  set_switches(c.switches);
  validate_switches(c.spec_text);
  for (size_t i = 0; i < c.switches.size(); i++)
    EXPECT_EQ(switches[i].recognised, c.recognised[i]) << c.spec_text << " " << c.switches[i];
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidateTest, testing::ValuesIn(validate_cases));

TEST(ValidateAll, ConditionsOnlyInsidePercentWAreNotScanned) {
  driver_test_init();
  // "o" is named by %{o*} in the link command, "nested" inside another condition of a
  // row, "qqq" only inside a %W{...}, "zzz" by no template at all.
  add_compiler(".zz", "x %W{qqq} %{c:%{nested:y}}\n");
  set_switches({"o", "nested", "qqq", "zzz"});
  // Scans the templates, the row added above among them, so the row has to be in the table before
  // this call. It stays there for later tests, which is harmless as they look up no ".zz" name.
  validate_all_switches();
  EXPECT_EQ(switches[0].recognised, 1);
  EXPECT_EQ(switches[1].recognised, 1);
  EXPECT_EQ(switches[2].recognised, 0);
  EXPECT_EQ(switches[3].recognised, 0);
}

// A file name and an optional language, with the row they should lead to. A null suffix means that
// no row is expected.
struct lookup_case {
  const char *name;
  const char *language;
  const char *suffix;      // of the row found, or null for none
  const char *first_text;  // its first text begins with this
};
void PrintTo(const lookup_case &c, std::ostream *os) { *os << c.name; }

// Suffixes are compared with case and in full: "x.s" and "x.S" find different rows, and "x.sx"
// finds none. Something must stand before the suffix, so ".c" alone is no C file. A given language
// wins over the suffix: "x.c" with "c++" finds the "@c++" row. The language "*" finds no row for
// "-lm".
const lookup_case lookup_cases[] = {
    {"x.s", nullptr, ".s", "%{!M:%{!MM:%{!E:%{!S:yomp"},
    {"x.S", nullptr, ".S", "cpp -lang-asm"},
    {"x.c", nullptr, ".c", "cpp -lang-c%{ansi:89}"},
    {"x.C", nullptr, ".C", "cpp -lang-c++"},
    {"x.cc", nullptr, ".cc", "cpp -lang-c++"},
    {"x.f", nullptr, ".f", "#Fortran"},
    {"x.F", nullptr, ".F", "#Fortran"},
    {"x.ada", nullptr, ".ada", "#Ada"},
    {"x.sx", nullptr, nullptr, nullptr},
    {"-", nullptr, "-", "%{E:cpp"},
    {".c", nullptr, nullptr, nullptr},
    {"x.asm", "assembler-with-cpp", "@assembler-with-cpp", "cpp -lang-asm"},
    {"x.c", "c++", "@c++", "cpp -lang-c++"},
    {"-lm", "*", nullptr, nullptr},
};

class LookupTest : public testing::TestWithParam<lookup_case> {};

TEST_P(LookupTest, FindsTheRow) {
  driver_test_init();
  const lookup_case &c = GetParam();
  const compiler_entry *row =
      lookup_compiler(c.name, static_cast<int>(std::strlen(c.name)), c.language);
  if (!c.suffix) {
    EXPECT_EQ(row, nullptr) << c.name;
    return;
  }
  // Ends the case on a null row, which the next checks would dereference.
  ASSERT_NE(row, nullptr) << c.name;
  EXPECT_STREQ(row->suffix, c.suffix);
  // Searching backwards from position 0 can match at the very start alone, so this is a test for a
  // prefix.
  EXPECT_EQ(std::string(row->spec[0]).rfind(c.first_text, 0), 0u) << row->spec[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, LookupTest, testing::ValuesIn(lookup_cases));

TEST(Lookup, UnknownLanguageIsReported) {
  driver_test_init();
  testing::internal::CaptureStderr();
  // The null result is the same as for an unknown suffix; the message is what tells the two apart.
  EXPECT_EQ(lookup_compiler("x.c", 3, "cobol"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorc: language cobol not recognized\n");
}

}  // namespace
