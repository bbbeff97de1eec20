// Wildcard matching, one table. Pattern and text are copied into heap
// blocks of their exact size, so under AddressSanitizer a read past either
// terminating zero is caught.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>

#include "utility/fnmatch.h"

namespace {

using util::fnmatch;

// Short names keep a table row on one line; rows that need two flags join them with a bitwise or,
// as in P | PD.
constexpr int P = util::FNM_PATHNAME;
constexpr int NE = util::FNM_NOESCAPE;
constexpr int PD = util::FNM_PERIOD;
constexpr int LD = util::FNM_LEADING_DIR;
constexpr int CF = util::FNM_CASEFOLD;

// One call and its exact result: 0 for a match, 1 for none. The test compares with equality, so a
// different nonzero return for a failed match would also break a row.
struct match_case {
  const char *pattern;
  const char *text;
  int flags;
  int expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// match_case. A failing row is then shown as a call; the flags appear as one decimal number, the
// sum of their bits.
void PrintTo(const match_case &c, std::ostream *os) {
  *os << "fnmatch(\"" << c.pattern << "\", \"" << c.text << "\", " << c.flags << ")";
}

std::unique_ptr<char[]> exact_copy(const char *s) {
  // The terminating zero is counted, so "abc" gets four bytes and an empty text still gets a block
  // of one byte.
  std::size_t n = std::strlen(s) + 1;
  std::unique_ptr<char[]> p(new char[n]);
  std::memcpy(p.get(), s, n);
  return p;
}

class Fnmatch : public testing::TestWithParam<match_case> {};

TEST_P(Fnmatch, Match) {
  const match_case &c = GetParam();
  // The blocks belong to these two locals and live until the test body ends, so the raw pointers
  // passed below stay valid for the whole call.
  auto pattern = exact_copy(c.pattern);
  auto text = exact_copy(c.text);
  EXPECT_EQ(fnmatch(pattern.get(), text.get(), c.flags), c.expected);
}

// C++ escaping comes first: "*\\*" is the three characters star, backslash, star. It means any run
// followed by a real star, so "ab*" matches and "ab" does not.
const match_case basics[] = {
    {"*", "", 0, 0},
    {"?", "", 0, 1},
    {"?", "a", 0, 0},
    {"??", "a", 0, 1},
    {"", "", 0, 0},
    {"", "a", 0, 1},
    {"abc", "abc", 0, 0},
    {"abc", "abd", 0, 1},
    {"abc", "ab", 0, 1},
    {"ab", "abc", 0, 1},
    {"a*c", "abbbc", 0, 0},
    {"a*c", "abbb", 0, 1},
    {"a*b*c", "aXbYbZc", 0, 0},
    {"*.o", "foo.o", 0, 0},
    {"*.o", "foo.c", 0, 1},
    {".text*", ".text.startup", 0, 0},
    {"*[0-9]", "abc7", 0, 0},
    {"*[0-9]", "abc", 0, 1},
    {"*\\*", "ab*", 0, 0},
    {"*\\*", "ab", 0, 1},
};
// Each array element becomes a test of its own, numbered by its position, so a row inserted in the
// middle renumbers those after it. The first argument must be unique among the instantiations of
// this suite.
INSTANTIATE_TEST_SUITE_P(Basics, Fnmatch, testing::ValuesIn(basics));

// The same pattern is tried with both meanings of the backslash. By default it makes the star
// literal, so only "*" matches; under NE it is an ordinary character before a wildcard, so "\\x"
// matches and "*" fails.
const match_case backslashes[] = {
    {"\\*", "*", 0, 0},
    {"\\*", "a", 0, 1},
    {"\\*", "\\", 0, 1},
    {"\\*", "\\x", NE, 0},
    {"\\*", "\\", NE, 0},
    {"\\*", "*", NE, 1},
    {"\\\\", "\\", 0, 0},
    {"\\a", "a", 0, 0},
    {"a\\", "a\\", 0, 1},  // a trailing backslash matches nothing
    {"a\\", "a", 0, 1},
    {"a\\", "a\\", NE, 0},
};
INSTANTIATE_TEST_SUITE_P(Backslashes, Fnmatch, testing::ValuesIn(backslashes));

// A ']' directly after "[" or "[!" is a member, and a '-' just before the closing bracket is
// literal. An unclosed expression fails even against its own text, as "[" against "[" shows. For
// the signed rows, 0xe9 is -23 and 'a' is 97: the range from 0xe9 to 'a' holds '0' (48) but not
// 0x7f (127), and the reverse range is empty.
const match_case brackets[] = {
    {"[]a]", "]", 0, 0},
    {"[]a]", "a", 0, 0},
    {"[]a]", "b", 0, 1},
    {"[a-]", "-", 0, 0},
    {"[a-]", "a", 0, 0},
    {"[a-]", "b", 0, 1},
    {"[!a-c]", "d", 0, 0},
    {"[!a-c]", "b", 0, 1},
    {"[^a-c]", "b", 0, 1},
    {"[^a-c]", "z", 0, 0},
    {"[!]a]", "]", 0, 1},
    {"[!]a]", "x", 0, 0},
    {"[a-c", "b", 0, 1},  // no closing ']'
    {"[a", "a", 0, 1},
    {"[", "[", 0, 1},
    {"[!]", "x", 0, 1},
    {"[a-", "a", 0, 1},
    {"[a\\", "a", 0, 1},
    {"[\\", "\\", 0, 1},
    {"[\\]]", "]", 0, 0},
    {"[\\]]", "\\", 0, 1},
    {"[\\]]", "\\", NE, 1},  // "[\]" then a literal ']'
    {"[\\]]", "\\]", NE, 0},
    {"[a\\]]x", "ax", 0, 0},  // the escaped ']' does not close the expression
    {"[a\\]]x", "]x", 0, 0},
    {"[a-\\z]", "m", 0, 0},
    {"[ab]c", "bc", 0, 0},
    {"a[b]", "a", 0, 1},
    {"[a-cx-z]", "y", 0, 0},
    {"[a-cx-z]", "m", 0, 1},
    // Bytes compare as signed values: 0x80..0xff lie below 'a'.
    {"[\x80-\xff]", "\xe9", 0, 0},
    {"[a-\xe9]", "b", 0, 1},
    {"[\xe9-a]", "\x7f", 0, 1},
    {"[\xe9-a]", "0", 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Brackets, Fnmatch, testing::ValuesIn(brackets));

// Under P only a literal '/' in the pattern matches a '/' in the text. The range "[.-0]" runs from
// 46 to 48 and so includes '/' (47), yet it must still refuse it. In the last row two stars would
// have to cover three path components.
const match_case pathnames[] = {
    {"*", "a/b", 0, 0},
    {"*", "a/b", P, 1},
    {"a*", "a/b", P, 1},
    {"*b", "a/b", P, 1},
    {"*/b", "a/b", P, 0},
    {"*/*", "a/b", P, 0},
    {"*/*", "a/b/c", P, 1},
    {"?", "/", P, 1},
    {"a?b", "a/b", 0, 0},
    {"a?b", "a/b", P, 1},
    {"[/]", "/", P, 1},
    {"[/]", "/", 0, 0},
    {"[!a]", "/", P, 1},
    {"[!a]", "/", 0, 0},
    {"[.-0]", "/", P, 1},
    {"[.-0]", "/", 0, 0},
    {"[a/]", "a", P, 1},  // a '/' inside brackets fails the match
    {"[a/]", "a", 0, 0},
    {"a/[b]", "a/b", P, 0},
    {"/usr/lib/*.a", "/usr/lib/libc.a", P, 0},
    {"/usr/*/*.a", "/usr/lib/x/libc.a", P, 1},
};
INSTANTIATE_TEST_SUITE_P(Pathnames, Fnmatch, testing::ValuesIn(pathnames));

// Under PD a leading dot is matched only by a literal dot, not by a wildcard or a bracket. Leading
// means at the start of the text or, when P is set too, right after a '/'; the dot in "x.y" is
// neither.
const match_case periods[] = {
    {"*", ".profile", PD, 1},
    {"?profile", ".profile", PD, 1},
    {"[.]profile", ".profile", PD, 1},
    {".*", ".profile", PD, 0},
    {"*", ".profile", 0, 0},
    {"*", "x.y", PD, 0},
    {"x*", "x.y", PD, 0},
    {"a/*", "a/.x", P | PD, 1},
    {"a/?x", "a/.x", P | PD, 1},
    {"a/[.]x", "a/.x", P | PD, 1},
    {"a/.x", "a/.x", P | PD, 0},
    {"a/*", "a/.x", PD, 0},  // without path names no dot after '/' is leading
    {"*/*", "a/.x", P | PD, 1},
    {"*/.*", "a/.x", P | PD, 0},
};
INSTANTIATE_TEST_SUITE_P(Periods, Fnmatch, testing::ValuesIn(periods));

// Under LD the pattern may match just a front part of the text, provided a '/' comes next. "lib"
// therefore accepts "lib/foo.a" but not "library", where an 'r' follows.
const match_case leading_dirs[] = {
    {"lib", "lib/foo.a", LD, 0},
    {"lib", "lib/foo.a", 0, 1},
    {"lib", "library", LD, 1},
    {"lib", "lib", LD, 0},
    {"l?b", "lib/x/y", P | LD, 0},
    {"lib*", "lib/x", P | LD, 0},
    {"lib*", "lib/x", P, 1},
    {"*b", "lib/x", P | LD, 0},
};
INSTANTIATE_TEST_SUITE_P(LeadingDirs, Fnmatch, testing::ValuesIn(leading_dirs));

// Folding applies to pattern and text alike, including range ends. With a negated set it turns a
// match into a failure: 'b' falls inside A-C once folded, so "[!A-C]" rejects it.
const match_case casefolds[] = {
    {"[A-C]", "b", CF, 0},
    {"[A-C]", "b", 0, 1},
    {"[a-c]", "B", CF, 0},
    {"[!A-C]", "b", CF, 1},
    {"ABC", "abc", CF, 0},
    {"abc", "ABC", CF, 0},
    {"ABC", "abc", 0, 1},
    {"*.O", "x.o", CF, 0},
    {"\\A", "a", CF, 0},
    {"*X", "aax", CF, 0},
    {"[\xc9]", "\xe9", CF, 1},  // only ASCII letters fold
};
INSTANTIATE_TEST_SUITE_P(Casefolds, Fnmatch, testing::ValuesIn(casefolds));

// A run of stars and question marks: each '?' takes one character, a
// further '*' takes none, and the end of the text is never passed.
const match_case star_runs[] = {
    {"**a", "a", 0, 0},
    {"x**y", "xy", 0, 0},
    {"**", "", 0, 0},
    {"a**", "a", 0, 0},
    {"***", "abc", 0, 0},
    {"*?", "", 0, 1},
    {"*?", "a", 0, 0},
    {"?*", "a", 0, 0},
    {"*?*?", "a", 0, 1},
    {"*?*?", "ab", 0, 0},
    {"*?b", "ab", 0, 0},
    {"*?b", "b", 0, 1},
    {"x*?*", "x", 0, 1},
    {"x*?*", "xy", 0, 0},
    {"x**?", "xy", 0, 0},
    {"a**b", "a", 0, 1},
    {"a***b**c", "abc", 0, 0},
    {"**/b", "a/b", P, 0},
    {"*?", "/", P, 1},
    {"a*?*", "a/", P, 1},
    {"**", "a/b", P, 1},
    {"**.o", ".o", PD, 1},
};
// "*?*?" needs two characters, so "a" fails and "ab" matches. The flags hold inside a run as well:
// "*?" cannot take a '/' under P, and "**.o" cannot reach a leading dot under PD even with both
// stars empty.
INSTANTIATE_TEST_SUITE_P(StarRuns, Fnmatch, testing::ValuesIn(star_runs));

}  // namespace
