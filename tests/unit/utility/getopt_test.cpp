// Option scanning: one table of argument vectors, each scanned to the end.
// A call's result is written as a token: the returned letter (or number),
// "#index" when a long option's index came back, "=optarg" when optarg was
// set, and for '?' and ':' "/optopt" (-2 when the call left optopt alone).

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "utility/getopt.h"

namespace {

using util::long_option;
using util::no_argument;
using util::optional_argument;
using util::required_argument;

// Its address is stored in the table below, so any scan that meets "--flag" writes 7 here, and the
// value outlasts that scan.
int flag_var;

// The numbers on the right are the indices that appear after '#' in the expected tokens, so moving
// a row changes those tokens. The names overlap on purpose: "verb" is a full name as well as a
// prefix of "verbose", while "ver" fits three rows and is ambiguous. 300 lies outside the
// character range and is written as a number. The zero row ends the table.
const long_option table[] = {
    {"verbose", no_argument, nullptr, 'v'},        // 0
    {"version", no_argument, nullptr, 'V'},        // 1
    {"verb", no_argument, nullptr, 'b'},           // 2
    {"output", required_argument, nullptr, 'o'},   // 3
    {"color", optional_argument, nullptr, 'c'},    // 4
    {"flag", no_argument, &flag_var, 7},           // 5
    {"xray", no_argument, nullptr, 300},           // 6
    {nullptr, 0, nullptr, 0},
};

// Selects the function that scan calls. SHORT passes no long option table, which is why "W;" then
// yields the plain letter, as in "W=foo".
enum scan_mode { SHORT, LONG, LONG_ONLY };

// One vector with the complete outcome of scanning it. An empty calls string means the first call
// already returned -1, and an empty err means nothing may be printed.
struct scan_case {
  const char *name;
  scan_mode mode;
  const char *optstring;
  std::vector<std::string> args;  // args[0] is the program name
  bool posix;                     // POSIXLY_CORRECT set
  const char *calls;              // tokens of the calls before -1
  int optind;                     // optind after -1
  std::vector<std::string> after; // the vector afterwards; empty: unchanged
  const char *err;                // standard error, exactly
};

// Codes 33 to 126 become the character itself, others their decimal value: 'x' gives "x", 300
// gives "300" and 0 gives "0". Space is left out because it separates tokens. The return value 1
// and the letter '1' both come out as "1", so a case should not depend on telling them apart.
std::string describe(int v) {
  if (v > 32 && v < 127) return std::string(1, static_cast<char>(v));
  return std::to_string(v);
}

struct scan_result {
  std::string calls;
  int optind = 0;
  std::vector<std::string> after;
  std::string err;
};

// Runs one vector until -1 and gathers what the caller could observe. The scanner keeps its state
// in globals, so they are set up afresh here and the results are copied out before returning.
scan_result scan(scan_mode mode, const char *optstring, const std::vector<std::string> &args,
                 bool posix, int opterr = 1) {
  // The store owns the text and argv only points into it. Permuting moves the pointers, not the
  // strings, so the store must neither grow nor go away while argv is in use.
  std::vector<std::string> store = args;
  std::vector<char *> argv;
  for (std::string &s : store) argv.push_back(s.data());
  // The vector ends in a null pointer like the one main receives; argc is taken from the store and
  // does not count it.
  argv.push_back(nullptr);
  int argc = static_cast<int>(store.size());

  // This has to precede the first call, because the scanner reads the environment when it starts
  // anew. The variable affects both the ordering and the wording, "illegal" in place of "invalid".
  if (posix)
    setenv("POSIXLY_CORRECT", "1", 1);
  else
    unsetenv("POSIXLY_CORRECT");
  // Zero makes the next call start over, dropping whatever position or ordering an earlier test
  // left behind.
  util::optind = 0;
  util::opterr = opterr;

  scan_result r;
  // googletest allows one capture at a time, so there must be no early return between here and
  // GetCapturedStderr.
  testing::internal::CaptureStderr();
  // The limit turns a scanner that never returns -1 into a failed comparison instead of a hang. A
  // case must therefore need fewer than 64 calls, the final -1 included.
  for (int guard = 0; guard < 64; guard++) {
    // Both markers are set again before each call, so a value left by the previous option cannot
    // pass for a new one. An index still at -1 adds no '#' part, and an untouched optopt shows as
    // -2.
    int index = -1;
    util::optopt = -2;
    int c;
    switch (mode) {
      case SHORT: c = util::getopt(argc, argv.data(), optstring); break;
      case LONG: c = util::getopt_long(argc, argv.data(), optstring, table, &index); break;
      // LONG_ONLY goes through default so that c is assigned on each path.
      default: c = util::getopt_long_only(argc, argv.data(), optstring, table, &index); break;
    }
    if (c == -1) break;
    if (!r.calls.empty()) r.calls += ' ';
    r.calls += describe(c);
    // Appended piece by piece: "x" + std::string trips a false g++ 12 warning.
    if (index >= 0) {
      r.calls += '#';
      r.calls += std::to_string(index);
    }
    // The parts always come in this order: "--output g" gives 'o', index 3 and the argument, hence
    // "o#3=g". An argument that is present but empty would still leave a bare '='.
    if (util::optarg) {
      r.calls += '=';
      r.calls += util::optarg;
    }
    // optopt is recorded only for the two error returns. A missing argument for -o reads "?/o",
    // and an unknown long option reads "?/0".
    if (c == '?' || c == ':') {
      r.calls += '/';
      r.calls += describe(util::optopt);
    }
  }
  r.err = testing::internal::GetCapturedStderr();
  // Later tests in the same process must not inherit the setting.
  unsetenv("POSIXLY_CORRECT");
  r.optind = util::optind;
  // Reads through argv, not the store, because argv holds the new order. The strings are copied
  // since the store is destroyed on return.
  for (int i = 0; i < argc; i++) r.after.push_back(argv[i]);
  return r;
}

void PrintTo(const scan_case &c, std::ostream *os) { *os << c.name; }

class GetoptTable : public testing::TestWithParam<scan_case> {};

// The four checks do not stop at the first failure, so one run shows tokens, position, order and
// messages together.
TEST_P(GetoptTable, Scan) {
  const scan_case &c = GetParam();
  scan_result r = scan(c.mode, c.optstring, c.args, c.posix);
  EXPECT_EQ(r.calls, c.calls);
  EXPECT_EQ(r.optind, c.optind);
  EXPECT_EQ(r.after, c.after.empty() ? c.args : c.after);
  EXPECT_EQ(r.err, c.err);
}

// Operands move behind the options, and optind ends at the first of them: "a -x b -y c" becomes
// "-x -y a b c" with optind 3. A "--" is moved forward too, but what follows it stays put, so "-x
// a -- -y b" ends as "-x -- a -y b" and -y is an operand. With a leading '-' in the option string
// nothing moves, and each operand is returned as 1 with its text in optarg. A leading ':' changes
// the return for a missing argument from '?' to ':' while the message is still printed.
const scan_case cases[] = {
    // Ordering.
    {"permute_operands", SHORT, "xy", {"prog", "a", "-x", "b", "-y", "c"}, false,
     "x y", 3, {"prog", "-x", "-y", "a", "b", "c"}, ""},
    {"posixly_correct_stops_at_operand", SHORT, "xy", {"prog", "a", "-x", "b", "-y", "c"}, true,
     "", 1, {}, ""},
    {"plus_requires_order", SHORT, "+xy", {"prog", "-x", "a", "-y"}, false, "x", 2, {}, ""},
    {"return_in_order", SHORT, "-xy", {"prog", "a", "-x", "b", "-y", "c"}, false,
     "1=a x 1=b y 1=c", 6, {}, ""},
    {"return_in_order_beats_posix", SHORT, "-xy", {"prog", "a", "-x", "b"}, true,
     "1=a x 1=b", 4, {}, ""},
    {"return_in_order_stops_at_double_dash", SHORT, "-x", {"prog", "a", "--", "-x"}, false,
     "1=a", 3, {}, ""},
    {"double_dash_ends_options", SHORT, "xy", {"prog", "-x", "a", "--", "-y", "b"}, false,
     "x", 3, {"prog", "-x", "--", "a", "-y", "b"}, ""},
    {"double_dash_first", SHORT, "x", {"prog", "--", "-x"}, false, "", 2, {}, ""},
    {"lone_dash_is_operand", SHORT, "x", {"prog", "-", "-x"}, false, "x", 2,
     {"prog", "-x", "-"}, ""},
    {"long_operand_runs_rotate", SHORT, "xy",
     {"prog", "a", "b", "c", "-x", "d", "-y", "e", "f"}, false, "x y", 3,
     {"prog", "-x", "-y", "a", "b", "c", "d", "e", "f"}, ""},
    {"options_outnumber_operands", SHORT, "xyz", {"prog", "a", "-x", "-y", "-z", "b"}, false,
     "x y z", 4, {"prog", "-x", "-y", "-z", "a", "b"}, ""},
    {"no_operands_at_all", SHORT, "x", {"prog"}, false, "", 1, {}, ""},

    // Letters and their arguments.
    {"cluster", SHORT, "xyz", {"prog", "-xyz"}, false, "x y z", 2, {}, ""},
    {"arguments_attached_and_next", SHORT, "o:a::",
     {"prog", "-ofile", "-o", "next", "-a", "-avalue"}, false, "o=file o=next a a=value", 6, {},
     ""},
    {"argument_ends_cluster", SHORT, "xo:", {"prog", "-xofile", "-x"}, false, "x o=file x", 3, {},
     ""},
    {"optional_never_from_next_element", SHORT, "a::", {"prog", "-a", "op"}, false, "a", 2, {},
     ""},
    {"missing_required", SHORT, "xo:", {"prog", "-x", "-o"}, false, "x ?/o", 3, {},
     "prog: option requires an argument -- o\n"},
    {"missing_required_with_colon", SHORT, ":o:", {"prog", "-o"}, false, ":/o", 2, {},
     "prog: option requires an argument -- o\n"},
    {"invalid_letter", SHORT, "x", {"prog", "-q", "-x"}, false, "?/q x", 3, {},
     "prog: invalid option -- q\n"},
    {"illegal_letter_under_posix", SHORT, "x", {"prog", "-q", "-x"}, true, "?/q x", 3, {},
     "prog: illegal option -- q\n"},
    {"invalid_inside_cluster", SHORT, "xy", {"prog", "-xqy"}, false, "x ?/q y", 2, {},
     "prog: invalid option -- q\n"},
    {"colon_is_no_letter", SHORT, "a:", {"prog", "-:"}, false, "?/:", 2, {},
     "prog: invalid option -- :\n"},
    {"ordering_character_is_no_letter", SHORT, "+x", {"prog", "-+"}, false, "?/+", 2, {},
     "prog: invalid option -- +\n"},

    // Long options.
    {"long_exact_name_beats_prefix", LONG, "vo:", {"prog", "--verb"}, false, "b#2", 2, {}, ""},
    {"long_unique_prefixes", LONG, "vo:",
     {"prog", "--verbo", "--vers", "--out=f", "--output", "g", "--col", "--color=red"}, false,
     "v#0 V#1 o#3=f o#3=g c#4 c#4=red", 8, {}, ""},
    {"long_ambiguous_prefix", LONG, "vo:", {"prog", "--ver", "-v"}, false, "?/0 v", 3, {},
     "prog: option `--ver' is ambiguous\n"},
    {"long_argument_not_allowed", LONG, "vo:", {"prog", "--verbose=1", "-v"}, false, "?/v v", 3,
     {}, "prog: option `--verbose' doesn't allow an argument\n"},
    {"long_argument_missing", LONG, "vo:", {"prog", "-v", "--output"}, false, "v ?/o", 3, {},
     "prog: option `--output' requires an argument\n"},
    {"long_argument_missing_with_colon", LONG, ":vo:", {"prog", "--out"}, false, ":/o", 2, {},
     "prog: option `--out' requires an argument\n"},
    {"long_unrecognized", LONG, "vo:", {"prog", "--nope=3", "--x"}, false, "?/0 300#6", 3, {},
     "prog: unrecognized option `--nope=3'\n"},
    {"long_flag_stores_value", LONG, "", {"prog", "--flag"}, false, "0#5", 2, {}, ""},
    {"long_optional_never_from_next_element", LONG, "", {"prog", "--color", "red"}, false, "c#4",
     2, {}, ""},
    {"long_permute_keeps_option_arguments", LONG, "vo:",
     {"prog", "in", "--output", "f", "-v", "in2"}, false, "o#3=f v", 4,
     {"prog", "--output", "f", "-v", "in", "in2"}, ""},
    {"single_dash_is_letters_without_long_only", LONG, "v", {"prog", "-vx"}, false, "v ?/x", 2,
     {}, "prog: invalid option -- x\n"},

    // Long-only mode.
    {"long_only_words", LONG_ONLY, "vx", {"prog", "-verbose", "-out", "f"}, false, "v#0 o#3=f",
     4, {}, ""},
    {"long_only_single_letter_in_string", LONG_ONLY, "vx", {"prog", "-x", "-v"}, false, "x v", 3,
     {}, ""},
    {"long_only_single_letter_not_in_string", LONG_ONLY, "vx", {"prog", "-o", "f"}, false,
     "o#3=f", 3, {}, ""},
    {"long_only_falls_back_to_letters", LONG_ONLY, "vx", {"prog", "-vx"}, false, "v x", 2, {}, ""},
    {"long_only_rest_of_cluster_stays_letters", LONG_ONLY, "vx", {"prog", "-vq"}, false,
     "v ?/q", 2, {}, "prog: invalid option -- q\n"},
    {"long_only_unrecognized", LONG_ONLY, "vx", {"prog", "-nope"}, false, "?/0", 2, {},
     "prog: unrecognized option `-nope'\n"},
    {"long_only_unrecognized_double_dash", LONG_ONLY, "vx", {"prog", "--vx"}, false, "?/0", 2, {},
     "prog: unrecognized option `--vx'\n"},
    {"long_only_ambiguous", LONG_ONLY, "vx", {"prog", "-ver"}, false, "?/0", 2, {},
     "prog: option `-ver' is ambiguous\n"},
    {"long_only_argument_not_allowed", LONG_ONLY, "vx", {"prog", "-verbose=2"}, false, "?/v", 2,
     {}, "prog: option `-verbose' doesn't allow an argument\n"},

    // "W;".
    {"w_word_in_next_element", LONG, "vW;", {"prog", "-W", "verbose"}, false, "v#0", 3, {}, ""},
    {"w_word_attached", LONG, "vW;", {"prog", "-Wverb", "-v"}, false, "b#2 v", 3, {}, ""},
    {"w_word_with_value", LONG, "vW;", {"prog", "-W", "output=f"}, false, "o#3=f", 3, {}, ""},
    {"w_word_value_in_next_element", LONG, "vW;", {"prog", "-W", "output", "f"}, false, "o#3=f",
     4, {}, ""},
    {"w_optional_word_without_value", LONG, "vW;", {"prog", "-W", "color"}, false, "c#4", 3, {},
     ""},
    {"w_unknown_word", LONG, "vW;", {"prog", "-W", "nothing", "-v"}, false, "W=nothing v", 4, {},
     ""},
    {"w_without_table", SHORT, "W;", {"prog", "-Wfoo"}, false, "W=foo", 2, {}, ""},
    {"w_ambiguous", LONG, "vW;", {"prog", "-W", "ver", "-v"}, false, "?=ver/-2 v", 4, {},
     "prog: option `-W ver' is ambiguous\n"},
    {"w_argument_not_allowed", LONG, "vW;", {"prog", "-Wverbose=1"}, false, "?=verbose=1/-2", 2, {},
     "prog: option `-W verbose' doesn't allow an argument\n"},
    {"w_argument_missing", LONG, "vW;", {"prog", "-W", "output"}, false, "?=output/-2", 3, {},
     "prog: option `output' requires an argument\n"},
    {"w_word_missing", LONG, "vW;", {"prog", "-v", "-W"}, false, "v ?/W", 3, {},
     "prog: option requires an argument -- W\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GetoptTable, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<scan_case> &i) {
                           // The case name becomes part of the test name, so it must be unique and
                           // use only letters, digits and underscores.
                           return std::string(i.param.name);
                         });

// Errors must still reach the caller through the return value and optopt when printing is off; the
// tokens are the same kind as in the table above.
TEST(Getopt, OpterrZeroSilencesEveryMessage) {
  struct row {
    scan_mode mode;
    const char *optstring;
    std::vector<std::string> args;
    const char *calls;
  };
  // Each option that lacks its argument comes last in its vector, since a following element would
  // be taken as the argument.
  const row rows[] = {
      {SHORT, "o:", {"prog", "-q", "-o"}, "?/q ?/o"},
      {LONG, "", {"prog", "--ver", "--verbose=1", "--nope", "--output"}, "?/0 ?/v ?/0 ?/o"},
      {LONG, "W;", {"prog", "-Wver", "-Wverbose=1", "-W"}, "?=ver/-2 ?=verbose=1/-2 ?/W"},
  };
  for (const row &r : rows) {
    scan_result s = scan(r.mode, r.optstring, r.args, false, 0);
    EXPECT_EQ(s.calls, r.calls);
    EXPECT_EQ(s.err, "");
  }
}

TEST(Getopt, FlagPointerReceivesValue) {
  // Cleared first because the table cases also scan "--flag"; a leftover 7 would let the check
  // below pass without a store.
  flag_var = 0;
  // "--fl" fits only "flag". As that row has a flag pointer, the call returns 0 and the row's
  // value, 7, goes through the pointer.
  scan_result s = scan(LONG, "", {"prog", "--fl"}, false);
  EXPECT_EQ(s.calls, "0#5");
  EXPECT_EQ(flag_var, 7);
}

// Calls the function directly, because scan always passes the address of an index.
TEST(Getopt, IndexPointerMayBeNull) {
  std::string a0 = "prog", a1 = "--verbose";
  char *argv[] = {a0.data(), a1.data(), nullptr};
  util::optind = 0;
  EXPECT_EQ(util::getopt_long(2, argv, "", table, nullptr), 'v');
  EXPECT_EQ(util::getopt_long(2, argv, "", table, nullptr), -1);
}

TEST(Getopt, RestartRereadsEnvironment) {
  // The same vector, scanned again after optind = 0, follows the changed
  // environment: permuting first, then stopping at the operand.
  std::vector<std::string> store = {"prog", "a", "-x"};
  std::vector<char *> argv;
  for (std::string &s : store) argv.push_back(s.data());
  argv.push_back(nullptr);

  unsetenv("POSIXLY_CORRECT");
  util::optind = 0;
  EXPECT_EQ(util::getopt(3, argv.data(), "x"), 'x');
  EXPECT_EQ(util::getopt(3, argv.data(), "x"), -1);
  // The operand was moved from position 1 to 2, behind "-x", and optind points at it.
  EXPECT_EQ(util::optind, 2);
  EXPECT_STREQ(argv[1], "-x");
  EXPECT_STREQ(argv[2], "a");

  // Only the pointers were swapped, so the untouched strings in the store give the original order
  // back.
  argv[1] = store[1].data();  // back to prog a -x
  argv[2] = store[2].data();
  setenv("POSIXLY_CORRECT", "", 1);
  util::optind = 0;
  EXPECT_EQ(util::getopt(3, argv.data(), "x"), -1);
  // Scanning stopped at "a" without moving anything, so "-x" stays behind it as an operand.
  EXPECT_EQ(util::optind, 1);
  unsetenv("POSIXLY_CORRECT");
}

TEST(Getopt, OptargIsResetEveryCall) {
  std::string a0 = "prog", a1 = "-ofile", a2 = "-x";
  char *argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  util::optind = 0;
  EXPECT_EQ(util::getopt(3, argv, "o:x"), 'o');
  EXPECT_STREQ(util::optarg, "file");
  EXPECT_EQ(util::getopt(3, argv, "o:x"), 'x');
  // -x takes no argument, so "file" from the previous call must be gone. scan relies on this: a
  // stale pointer would turn the token "x" into "x=file".
  EXPECT_EQ(util::optarg, nullptr);
}

}  // namespace
