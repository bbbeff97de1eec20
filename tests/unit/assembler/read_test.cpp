// The directive tables: the back end's rows come first, then the object format's, then
// the standard table; the first table to name a directive wins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assembler/as.h"
#include "assembler/read.h"
#include "printed.h"

namespace {

class DirectiveTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { read_begin(); }
};

TEST_F(DirectiveTables, ShadowedStandardRows) {
  // The back end's and the object format's rows shadow these 22 standard ones.
  struct row {
    const char *name;
    void (*standard)(int);
  };
  const row shadowed[] = {
      {"align", s_align_ptwo}, {"byte", cons},      {"data", s_data},     {"double", float_cons},
      {"end", s_end},          {"err", nullptr},    {"extern", s_ignore}, {"file", s_app_file},
      {"float", float_cons},   {"global", s_globl}, {"globl", s_globl},   {"hword", cons},
      {"int", cons},           {"long", cons},      {"octa", cons},       {"quad", cons},
      {"set", s_set},          {"short", cons},     {"single", float_cons},
      {"stabn", nullptr},      {"text", s_text},    {"word", cons},
  };
  for (const row &r : shadowed) {
    const pseudo_op_entry *e = po_entry_find(r.name);
    ASSERT_NE(e, nullptr) << r.name;
    if (r.standard) {
      EXPECT_NE(e->poc_handler, r.standard) << r.name;
    }
  }
}

TEST_F(DirectiveTables, StandardRowsInForce) {
  struct row {
    const char *name;
    void (*handler)(int);
    int arg;
  };
  const row rows[] = {
      {"p2align", s_align_ptwo, 0}, {"p2alignw", s_align_ptwo, -2}, {"balignl", s_align_bytes, -4},
      {"ascii", stringer, 0},       {"string", stringer, 1},        {"dc.l", cons, 4},
      {"dc.x", float_cons, 'x'},    {"ds.p", s_space, 12},          {"zero", s_space, 0},
      {"dcb.s", s_float_space, 'f'}, {"xcom", s_comm, 0},           {"common.s", s_mri_common, 1},
      {"appfile", s_app_file, 1},   {"appline", s_app_line, 0},     {"xdef", s_globl, 0},
      {"include", s_include, 0},    {"equiv", s_set, 1},            {"mri", s_mri, 0},
      {".mri", s_mri, 0},           {"rva", s_rva, 4},              {"sleb128", s_leb128, 1},
      {"format", s_ignore, 0},      {"this_ZORC_requires_the_ZEB_assembler", s_ignore, 0},
  };
  for (const row &r : rows) {
    const pseudo_op_entry *e = po_entry_find(r.name);
    ASSERT_NE(e, nullptr) << r.name;
    EXPECT_EQ(e->poc_handler, r.handler) << r.name;
    EXPECT_EQ(e->poc_val, r.arg) << r.name;
  }
  EXPECT_EQ(po_entry_find("Text"), nullptr);  // the loop folds the case, the table does not
  EXPECT_EQ(po_entry_find("foo"), nullptr);
}

TEST_F(DirectiveTables, NamesInForce) {
  std::string s = printed(read_print_statistics);
  EXPECT_NE(s.find("pseudo-op table hash statistics:\n\t167/1024 slots used (16%)\n"),
            std::string::npos)
      << s;
}

TEST_F(DirectiveTables, OperandHelpers) {
  char text[] = " \n";
  input_line_pointer = text;
  buffer_limit = text + 2;
  EXPECT_TRUE(is_it_end_of_statement());
  demand_empty_rest_of_line();
  EXPECT_EQ(input_line_pointer, text + 2);

  char junk[] = " x;y";
  input_line_pointer = junk;
  buffer_limit = junk + 4;
  testing::internal::CaptureStderr();
  demand_empty_rest_of_line();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Rest of line ignored. First ignored character is `x'.\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(input_line_pointer, junk + 3);  // past the ';'

  char ctl[] = "\x7f\n";
  input_line_pointer = ctl;
  buffer_limit = ctl + 2;
  testing::internal::CaptureStderr();
  ignore_rest_of_line();
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Rest of line ignored. First ignored character valued 0x7f.\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(input_line_pointer, ctl + 2);

  char quiet[] = "anything at all\nnext";
  input_line_pointer = quiet;
  s_ignore(0);
  EXPECT_STREQ(input_line_pointer, "next");
}

// A string is read to its closing quote wherever its text lies, whatever the current file
// buffer's end is (a stab built from text has a buffer of its own), and one never closed
// ends at the NUL that ends every buffer.
TEST_F(DirectiveTables, StringsEndAtTheirQuoteOrTheBuffersNul) {
  char memory[64] = "file buffer\n";
  char *text = memory + 32;
  std::strcpy(text, "\"g.s\",100\n");
  buffer_limit = memory + 12;  // an end below the text
  input_line_pointer = text;
  int length;
  char *s = demand_copy_string(&length);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "g.s");
  EXPECT_EQ(length, 3);
  EXPECT_STREQ(input_line_pointer, ",100\n");

  char open[] = "\"ab\n";
  buffer_limit = open + sizeof open - 1;
  for (char *limit : {buffer_limit, static_cast<char *>(nullptr)}) {
    buffer_limit = limit;
    input_line_pointer = open;
    testing::internal::CaptureStderr();
    s = demand_copy_string(&length);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "ab\n");
    EXPECT_EQ(input_line_pointer, open + sizeof open - 1);  // at the NUL, not past it
    EXPECT_NE(err.find("Warning: Unterminated string: Newline inserted.\n"), std::string::npos);
  }

  char escaped[] = "\"a\\";  // a backslash just before the NUL
  input_line_pointer = escaped;
  s = demand_copy_string(&length);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "a");
  EXPECT_EQ(input_line_pointer, escaped + sizeof escaped - 1);
}

}  // namespace
