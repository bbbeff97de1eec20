// The script scanner: tokens and values per mode, longest match with the
// earlier rule on ties, the mode and include stacks and their bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/veklex.h"

namespace {

// Scans short strings in a chosen mode and compares the tokens with an expected list. The function
// scan redirects the scanner to the text, pushes the mode through push_mode, collects tokens until
// yylex returns 0 and pops the mode again; tok keeps each token with the number or name that came
// with it. Tests that watch line numbers, nested input or the start token call yylex themselves.
// Modes and inputs are kept on two separate global stacks, so every pushed mode must be popped
// before the next test.
struct tok {
  int token;
  unsigned value;
  std::string text;
  bool operator==(const tok &o) const {
    return token == o.token && value == o.value && text == o.text;
  }
};

// Lets gtest print readable tokens when a comparison fails.
std::ostream &operator<<(std::ostream &os, const tok &t) {
  return os << "{" << t.token << ", " << t.value << ", \"" << t.text << "\"}";
}

tok num(unsigned v) { return {INT, v, ""}; }
tok name(const char *s) { return {NAME, 0, s}; }
// Serves for keywords and operators as well as single characters, as none of them carries a value.
tok ch(int c) { return {c, 0, ""}; }

// Indexed by lex_mode, so the entries must stay in the order of that enum. The null entries have
// no push function, and scan must not be called with their modes.
void (*const push_mode[])() = {
    nullptr, veklex_script, veklex_expression, veklex_both, veklex_defsym,
    veklex_mri_script, veklex_version_script, veklex_version_file, nullptr,
};

// All tokens of `text` scanned in `mode`.
std::vector<tok> scan(lex_mode mode, const char *text) {
  lex_redirect(text);
  push_mode[mode]();
  std::vector<tok> out;
  for (int t; (t = yylex()) != 0;) {
    tok k{t, 0, ""};
    // yylval is only read for tokens that set it. Every other token keeps 0 and an empty text,
    // which is what ch() expects.
    if (t == INT) k.value = yylval.integer;
    if (t == NAME || t == LNAME || t == VERS_TAG || t == VERS_IDENTIFIER) k.text = yylval.name;
    out.push_back(k);
  }
  // Undoes the push above; without it each call would use up one more place on the bounded mode
  // stack.
  veklex_popstate();
  return out;
}

class Veklex : public ::testing::Test {
 protected:
  void SetUp() override {
    // Death tests then run in a freshly started process, where the scanner's stacks are not filled
    // by other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program_name = "vek";
    lang_init();
  }
};

TEST_F(Veklex, NumbersWithSuffixes) {
  // K multiplies by 1024 and M by 1048576, so 0x10M is 16 * 1048576 = 16777216. In expressions a
  // last letter can name the base: 101b is binary 5 and 17o octal 15. That rule also catches
  // words: "fed" is read as "fe" with the decimal suffix d, and as f is no decimal digit the value
  // is 0.
  struct row {
    lex_mode mode;
    const char *text;
    unsigned value;
  } rows[] = {
      {lex_script, "12K", 12288},       {lex_script, "12k", 12288},
      {lex_script, "2m", 2097152},      {lex_expression, "2M", 2097152},
      {lex_script, "0x10M", 16777216},  {lex_both, "017", 15},
      {lex_script, "$10", 16},          {lex_expression, "$10", 16},
      {lex_both, "$10", 16},            {lex_mri, "$10", 16},
      {lex_expression, "10h", 16},      {lex_expression, "ffh", 255},
      {lex_expression, "fed", 0},       {lex_expression, "101b", 5},
      {lex_expression, "17o", 15},      {lex_mri, "0FFX", 255},
      {lex_expression, "99d", 99},      {lex_expression, "ab", 0},
      {lex_script, "0xffffffff", 0xffffffffu},
      {lex_script, "4096M", 0},  // wraps at 32 bits
  };
  for (const row &r : rows) {
    // A list of one token also proves that no part of the text was left over as a second token.
    std::vector<tok> want{num(r.value)};
    EXPECT_EQ(scan(r.mode, r.text), want) << r.text << " in mode " << r.mode;
  }
}

TEST_F(Veklex, NamesDependOnTheMode) {
  // The h suffix marks a hexadecimal number only in some modes; in a script the same text is a
  // name.
  EXPECT_EQ(scan(lex_script, "10h"), std::vector<tok>{name("10h")});
  EXPECT_EQ(scan(lex_expression, "_fed"), std::vector<tok>{name("_fed")});
  EXPECT_EQ(scan(lex_expression, "fill"), std::vector<tok>{name("fill")});
  // A based number is only a prefix here; the longer name wins.
  EXPECT_EQ(scan(lex_expression, "abd_x"), std::vector<tok>{name("abd_x")});
  // LNAME carries the library name without "-l". Script mode has no such token and keeps the whole
  // text as a name.
  EXPECT_EQ(scan(lex_both, "-lc"), (std::vector<tok>{{LNAME, 0, "c"}}));
  EXPECT_EQ(scan(lex_script, "-lc"), std::vector<tok>{name("-lc")});
  // A comma is part of a name in script mode, so two sections written without a blank come out as
  // one token.
  EXPECT_EQ(scan(lex_script, "*(.text,.rodata)"),
            (std::vector<tok>{ch('*'), ch('('), name(".text,.rodata"), ch(')')}));
  EXPECT_EQ(scan(lex_script, "*.o(.text)"),
            (std::vector<tok>{name("*.o"), ch('('), name(".text"), ch(')')}));
  // "+" is a name character in this mode. Blanks around it are needed to get a sum.
  EXPECT_EQ(scan(lex_expression, "x+1"), std::vector<tok>{name("x+1")});
  EXPECT_EQ(scan(lex_expression, "x + 1"), (std::vector<tok>{name("x"), ch('+'), num(1)}));
  // The quotes are removed, and the blank between them stays in the name.
  EXPECT_EQ(scan(lex_script, "\"a b\""), std::vector<tok>{name("a b")});
  EXPECT_EQ(scan(lex_both, "/* c\n */ y"), std::vector<tok>{name("y")});
  EXPECT_EQ(scan(lex_script, "/*c*/y"), std::vector<tok>{name("y")});
}

TEST_F(Veklex, KeywordsPerMode) {
  EXPECT_EQ(scan(lex_script, "MEMORY"), std::vector<tok>{ch(MEMORY)});
  EXPECT_EQ(scan(lex_expression, "MEMORY"), std::vector<tok>{name("MEMORY")});
  // MAX and MIN are keywords in expressions only; script mode returns them as names.
  EXPECT_EQ(scan(lex_expression, "MAX MIN"), (std::vector<tok>{ch(MAX_K), ch(MIN_K)}));
  EXPECT_EQ(scan(lex_script, "MAX"), std::vector<tok>{name("MAX")});
  EXPECT_EQ(scan(lex_script, "org o len l"),
            (std::vector<tok>{ch(ORIGIN), ch(ORIGIN), ch(LENGTH), ch(LENGTH)}));
  // "=" can be part of a name in script mode, and the longer match beats the keyword. Scripts
  // therefore need a blank between ORIGIN and "=".
  EXPECT_EQ(scan(lex_script, "ORIGIN="), std::vector<tok>{name("ORIGIN=")});
  EXPECT_EQ(scan(lex_expression, "ALIGN SIZEOF_HEADERS sizeof_headers absolute"),
            (std::vector<tok>{ch(ALIGN_K), ch(SIZEOF_HEADERS), ch(SIZEOF_HEADERS), ch(ABSOLUTE)}));
  EXPECT_EQ(scan(lex_both, "VERSION TARGET"), (std::vector<tok>{ch(VERSIONK), ch(TARGET_K)}));
  EXPECT_EQ(scan(lex_both, "memory"), std::vector<tok>{name("memory")});
}

TEST_F(Veklex, Operators) {
  // The three-character operators must win over their own beginnings: "<<=" is one token, not "<<"
  // followed by "=".
  EXPECT_EQ(scan(lex_expression, "<<= >>= || == != >= <= << >> += -= *= /= &= |= &&"),
            (std::vector<tok>{ch(LSHIFTEQ), ch(RSHIFTEQ), ch(OROR), ch(EQ), ch(NE), ch(GE),
                              ch(LE), ch(LSHIFT), ch(RSHIFT), ch(PLUSEQ), ch(MINUSEQ),
                              ch(MULTEQ), ch(DIVEQ), ch(ANDEQ), ch(OREQ), ch(ANDAND)}));
  EXPECT_EQ(scan(lex_expression, "(1?2:3)"),
            (std::vector<tok>{ch('('), num(1), ch('?'), num(2), ch(':'), num(3), ch(')')}));
}

TEST_F(Veklex, MriLines) {
  EXPECT_EQ(scan(lex_mri, "LOAD a.o,b.o\n"),
            (std::vector<tok>{ch(LOAD), name("a.o"), ch(','), name("b.o"), ch(NEWLINE)}));
  // Keywords are recognised in all capitals or all small letters. The mixed form "Load" is an
  // ordinary name.
  EXPECT_EQ(scan(lex_mri, "load x\nLoad\n"),
            (std::vector<tok>{ch(LOAD), name("x"), ch(NEWLINE), name("Load"), ch(NEWLINE)}));
  // Two comment lines in a row leave a single NEWLINE token before END.
  EXPECT_EQ(scan(lex_mri, "# note\n* note\nEND\n"),
            (std::vector<tok>{ch(NEWLINE), ch(ENDWORD), ch(NEWLINE)}));
  // "*" and ";" are operators only at the end of a line.
  EXPECT_EQ(scan(lex_mri, "*\n; x\n"), (std::vector<tok>{ch('*'), ch(NEWLINE), ch(NEWLINE)}));
  // The rest of a LIST line is dropped, but its newline is still returned. The last line may end
  // without one.
  EXPECT_EQ(scan(lex_mri, "LIST anything at all\nSECT"),
            (std::vector<tok>{ch(LIST), ch(NEWLINE), ch(SECT)}));
}

TEST_F(Veklex, DefsymTokens) {
  // Unlike in expression mode, "+" and "-" end a name here, so a definition can be written without
  // blanks.
  EXPECT_EQ(scan(lex_defsym, "x=1+y-2"),
            (std::vector<tok>{name("x"), ch('='), num(1), ch('+'), name("y"), ch('-'), num(2)}));
}

TEST_F(Veklex, VersionModes) {
  // The meaning of a word depends on the braces around it: V1.2 in the outer pair is a tag, while
  // foo* inside the inner pair is an identifier, wildcard included.
  EXPECT_EQ(scan(lex_version_start, "{ V1.2 { global: foo*; local: *; } ; }"),
            (std::vector<tok>{ch('{'), {VERS_TAG, 0, "V1.2"}, ch('{'), ch(GLOBAL), ch(':'),
                              {VERS_IDENTIFIER, 0, "foo*"}, ch(';'), ch(LOCAL), ch(':'),
                              {VERS_IDENTIFIER, 0, "*"}, ch(';'), ch('}'), ch(';'), ch('}')}));
}

TEST_F(Veklex, InvalidCharactersAreSkipped) {
  testing::internal::CaptureStderr();
  // The character is reported and dropped, and scanning goes on with the next token.
  std::vector<tok> got = scan(lex_script, "a \001 b");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, (std::vector<tok>{name("a"), name("b")}));
  // A control character is shown as a backslash and three octal digits, whereas "@" below appears
  // as itself.
  EXPECT_EQ(err, "vek:built in linker script:1: ignoring invalid character `\\001' in script\n");
  testing::internal::CaptureStderr();
  scan(lex_expression, "a @ b");
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "vek:built in linker script:1: ignoring invalid character `@' in expression\n");
}

TEST_F(Veklex, LinesAreCounted) {
  lex_redirect("a\n\nb /* x\n y */ c");
  veklex_expression();
  // Newlines are counted when they are passed, so the two after "a" show up only once "b" has been
  // read.
  EXPECT_EQ(yylex(), NAME);
  EXPECT_EQ(lineno, 1u);
  EXPECT_EQ(yylex(), NAME);
  EXPECT_EQ(lineno, 3u);
  EXPECT_EQ(yylex(), NAME);
  // The newline inside the comment counts as well.
  EXPECT_EQ(lineno, 4u);
  EXPECT_EQ(yylex(), 0);
  veklex_popstate();
}

TEST_F(Veklex, NestedStringEndsWithEnd) {
  lex_redirect("a b");
  veklex_script();
  EXPECT_EQ(yylex(), NAME);
  // The new string is read first, and the rest of "a b" waits on the include stack.
  lex_redirect("c");
  EXPECT_EQ(veklex_depth(), 2);
  EXPECT_EQ(yylex(), NAME);
  EXPECT_EQ(std::string(yylval.name), "c");
  // The end of an inner string gives END, and the outer one then continues where it stopped. Only
  // the end of the outermost string gives 0.
  EXPECT_EQ(yylex(), END);
  EXPECT_EQ(yylex(), NAME);
  EXPECT_EQ(std::string(yylval.name), "b");
  EXPECT_EQ(yylex(), 0);
  EXPECT_EQ(veklex_depth(), 0);
  veklex_popstate();
}

TEST_F(Veklex, StartTokenOnce) {
  lex_redirect("x");
  parser_input = input_defsym;
  EXPECT_EQ(yylex(), INPUT_DEFSYM);
  // Cleared as the start token is handed out, so the following calls return the tokens of the
  // text.
  EXPECT_EQ(parser_input, input_none);
  EXPECT_EQ(yylex(), NAME);
  EXPECT_EQ(yylex(), 0);
}

TEST_F(Veklex, ModeStackIsBounded) {
  EXPECT_EXIT(
      {
        for (int i = 0; i <= lex_state_stack_size; ++i) veklex_expression();
      },
      testing::ExitedWithCode(1), "vek: script modes nested too deeply");
}

TEST_F(Veklex, IncludeStackIsBounded) {
  EXPECT_EXIT(
      {
        for (int i = 0; i <= lex_include_stack_size; ++i) lex_redirect("x");
      },
      testing::ExitedWithCode(1), ": macros nested too deeply");
}

TEST_F(Veklex, CommentToTheEndIsFatal) {
  // The scanner exits inside the comment, so scan never returns the "a" it had already collected.
  EXPECT_EXIT(scan(lex_script, "a /* b"), testing::ExitedWithCode(1), "vek: EOF in comment");
}

}  // namespace
