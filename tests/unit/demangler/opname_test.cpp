// The operator table and the two operator-name lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "demangler/cplus-dem.h"

namespace {

// Marks the rows whose code is the short ANSI spelling; rows with 0 hold the long names. The same
// bit passed as an option selects between the two kinds in cplus_mangle_opname.
constexpr int A = DEMANGLE_ANSI;

// The whole table, in its search order.
const optable_row expected_rows[] = {
    {"nw", " new", A},          {"dl", " delete", A},        {"new", " new", 0},
    {"delete", " delete", 0},   {"vn", " new []", A},        {"vd", " delete []", A},
    {"as", "=", A},             {"ne", "!=", A},             {"eq", "==", A},
    {"ge", ">=", A},            {"gt", ">", A},              {"le", "<=", A},
    {"lt", "<", A},             {"plus", "+", 0},            {"pl", "+", A},
    {"apl", "+=", A},           {"minus", "-", 0},           {"mi", "-", A},
    {"ami", "-=", A},           {"mult", "*", 0},            {"ml", "*", A},
    {"amu", "*=", A},           {"aml", "*=", A},            {"convert", "+", 0},
    {"negate", "-", 0},         {"trunc_mod", "%", 0},       {"md", "%", A},
    {"amd", "%=", A},           {"trunc_div", "/", 0},       {"dv", "/", A},
    {"adv", "/=", A},           {"truth_andif", "&&", 0},    {"aa", "&&", A},
    {"truth_orif", "||", 0},    {"oo", "||", A},             {"truth_not", "!", 0},
    {"nt", "!", A},             {"postincrement", "++", 0},  {"pp", "++", A},
    {"postdecrement", "--", 0}, {"mm", "--", A},             {"bit_ior", "|", 0},
    {"or", "|", A},             {"aor", "|=", A},            {"bit_xor", "^", 0},
    {"er", "^", A},             {"aer", "^=", A},            {"bit_and", "&", 0},
    {"ad", "&", A},             {"aad", "&=", A},            {"bit_not", "~", 0},
    {"co", "~", A},             {"call", "()", 0},           {"cl", "()", A},
    {"alshift", "<<", 0},       {"ls", "<<", A},             {"als", "<<=", A},
    {"arshift", ">>", 0},       {"rs", ">>", A},             {"ars", ">>=", A},
    {"component", "->", 0},     {"pt", "->", A},             {"rf", "->", A},
    {"indirect", "*", 0},       {"method_call", "->()", 0},  {"addr", "&", 0},
    {"array", "[]", 0},         {"vc", "[]", A},             {"compound", ", ", 0},
    {"cm", ", ", A},            {"cond", "?:", 0},           {"cn", "?:", A},
    {"max", ">?", 0},           {"mx", ">?", A},             {"min", "<?", 0},
    {"mn", "<?", A},            {"nop", "", 0},              {"rm", "->*", A},
};
static_assert(sizeof expected_rows / sizeof expected_rows[0] == 78);
// Both sizes are pinned at compile time because the loop below indexes the two arrays with
// optable_size. A new operator needs a row in each, at the same position, and both numbers raised.
static_assert(optable_size == 78);

TEST(Optable, RowsInOrder) {
  for (size_t i = 0; i < optable_size; i++) {
    // Adds the row index to any failure inside the loop body, which the three expectations would
    // not otherwise show.
    SCOPED_TRACE(i);
    EXPECT_STREQ(optable[i].in, expected_rows[i].in);
    EXPECT_STREQ(optable[i].out, expected_rows[i].out);
    EXPECT_EQ(optable[i].flags, expected_rows[i].flags);
  }
}

struct mangle_case {
  const char *text;
  int options;
  const char *code;
};

// Where several rows share a text, the table order decides: "*=" gives amu because it stands
// before aml, "->" gives pt before rf, and "+" without the ANSI flag gives plus before convert. A
// text with rows of the other kind only, such as "+=" with options 0, gives null. Other option
// bits do not matter, as the row with DEMANGLE_PARAMS shows.
TEST(CplusMangleOpname, FirstRowOfTheSameKind) {
  const mangle_case cases[] = {
      {"+", 0, "plus"},        {"+", A, "pl"},           {"->", A, "pt"},
      {"->", 0, "component"},  {"*=", A, "amu"},         {"*=", 0, nullptr},
      {" new", 0, "new"},      {" new", A, "nw"},        {"", 0, "nop"},
      {"", A, nullptr},        {", ", 0, "compound"},    {"->*", A, "rm"},
      {"->*", 0, nullptr},     {"+", A | DEMANGLE_PARAMS, "pl"},
      {"foo", 0, nullptr},     {"+=", 0, nullptr},       {"<?", A, "mn"},
  };
  for (const mangle_case &c : cases) {
    const char *code = cplus_mangle_opname(c.text, c.options);
    if (c.code == nullptr)
      EXPECT_EQ(code, nullptr) << '"' << c.text << "\" " << c.options << " gave " << code;
    else
      EXPECT_STREQ(code, c.code) << '"' << c.text << "\" " << c.options;
  }
}

struct opname_case {
  const char *name;
  int options;
  const char *expected;  // null: answer 0
};

// Unlike the reverse lookup, these forms ignore the kind of row: __pl works with options 0 and
// op$plus with A. After assign_ the rest is looked up and "=" added, so op$assign_pl gives "+" and
// then "+=". For conversions the options do count: __opPCc keeps its const only with A.
TEST(CplusDemangleOpname, NameForms) {
  const opname_case cases[] = {
      {"__pl", 0, "operator+"},
      {"__pl", A, "operator+"},
      {"__nw", 0, "operator new"},
      {"__apl", 0, "operator+="},
      {"__rm", 0, "operator->*"},
      {"__cm", 0, "operator, "},
      {"__xx", 0, nullptr},
      {"__pla", 0, nullptr},
      {"__apll", 0, nullptr},
      {"__Pl", 0, nullptr},
      {"op$assign_plus", 0, "operator+="},
      {"op$assign_pl", 0, "operator+="},
      {"op$assign_nosuch", 0, nullptr},
      {"op$assign_", 0, nullptr},
      {"op$plus", A, "operator+"},
      {"op.minus", 0, "operator-"},
      {"op$nop", 0, "operator"},
      {"op$", 0, nullptr},
      {"op$nosuch", 0, nullptr},
      {"opxplus", 0, nullptr},
      {"__opi", 0, "operator int"},
      {"__opPCc", A, "operator char const *"},
      {"__opPCc", 0, "operator char *"},
      {"__opz", 0, nullptr},
      {"type$i", 0, "operator int"},
      {"type.PFi_v", DEMANGLE_PARAMS, "operator void (*)(int)"},
      {"type$", 0, "operator "},
      {"type$z", 0, nullptr},
      {"typ$i", 0, nullptr},
      {"foo", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const opname_case &c : cases) {
    // Filled beforehand so the checks prove that the call replaces old contents: a failed lookup
    // must leave the string empty, not just answer 0.
    std::string result = "junk";
    int answer = cplus_demangle_opname(c.name, result, c.options);
    if (c.expected == nullptr) {
      EXPECT_EQ(answer, 0) << c.name << " gave " << result;
      EXPECT_EQ(result, "") << c.name;
    } else {
      EXPECT_EQ(answer, 1) << c.name;
      EXPECT_EQ(result, c.expected) << c.name;
    }
  }
}

// The result grows with the type instead of overrunning a fixed buffer.
TEST(CplusDemangleOpname, LongConversionType) {
  std::string name = "__op";
  // Each P adds one star, so the answer is the 14 characters of "operator char " and 5000 stars,
  // 5014 in all.
  name.append(5000, 'P');
  name += "c";
  std::string result;
  // Stops the test on failure, so the long comparison below is made only for a successful answer.
  ASSERT_EQ(cplus_demangle_opname(name.c_str(), result, 0), 1);
  EXPECT_EQ(result, "operator char " + std::string(5000, '*'));
}

}  // namespace
