// The scrubber as a table of cases: each input must give the same output for every
// output-area size and every input-block size from 1 to 64.
#include <gtest/gtest.h>

#include <string>

#include "assembler/app.h"

namespace {

struct scrub_case {
  const char *name;
  std::string input;
  std::string output;
  const char *warning;  // a warning the input must give, or null
};

const scrub_case cases[] = {
    {"label_blank_colon", "foo :\n", "foo:\n", nullptr},
    {"label_then_insn", "lab : add $2 , $3,4 # c\n", "lab:add $2,$3,4\n", nullptr},
    {"operands_blanks", " add $2, $3\n", " add $2,$3\n", nullptr},
    {"operator_blanks", " lw a + b\n", " lw a+b\n", nullptr},
    {"two_symbols_keep_blank", " x a  b\n", " x a b\n", nullptr},
    {"char_constant", "  li $4, 'A\n", " li $4,65\n", nullptr},
    {"char_escape_closed", " li $2,'\\n'\n", " li $2,10\n", nullptr},
    {"char_one_digit", " li $2,'\\b\n", " li $2,8\n", nullptr},
    {"line_marker", "# 12 \"f.c\" 2\n", "\t.appline 12\n\t.appfile \"f.c\"\n", nullptr},
    {"line_marker_tight", "#7\n", "\t.appline 7\n", nullptr},
    {"indented_hash_is_comment", "  # 7\n", " \n", nullptr},
    {"hash_comment_line", "# just words\n nop\n", "\n nop\n", nullptr},
    {"block_comment_lines", "x /* a\nb\nc */ y\nz\n", "x y\n\n\nz\n", nullptr},
    {"block_comment_between_words", " x a/**/b\n", " x a b\n", nullptr},
    {"block_comment_stars", " x a/* / ** **/b\n", " x a b\n", nullptr},
    {"division", " x a / b\n", " x a/b\n", nullptr},
    {"string_kept", " .ascii \"a  b;#\"\n", " .ascii \"a  b;#\"\n", nullptr},
    // A backslash-newline in a string passes unchanged, as it reads without the scrubber.
    {"string_backslash_newline", " .ascii \"x\\\ny\"\n", " .ascii \"x\\\ny\"\n", nullptr},
    // A blank between an opcode and a colon goes as between a label and its colon, so the
    // hexadecimal float form must follow the blank with its "0d" prefix (or a comma).
    {"hex_float_after_blank", " .double :3ff0\n", " .double:3ff0\n", nullptr},
    {"hex_float_prefixed", " .double 0d:3ff0, :4000\n", " .double 0d:3ff0,:4000\n", nullptr},
    {"string_escapes", " .ascii \"\\\"\\\\\\x41\\101\"\n", " .ascii \"\\\"\\\\\\x41\\101\"\n",
     nullptr},
    {"string_unknown_escape", " .ascii \"\\q\"\n", " .ascii \"\\q\"\n",
     "Unknown escape '\\q' in string: Ignored"},
    {"string_unterminated", " .ascii \"ab", " .ascii \"ab\"\n",
     "end of file in string: inserted '\"'"},
    {"separator", " nop; nop\n", " nop; nop\n", nullptr},
    {"missing_newline", " nop", " nop\n", "end of file not at end of a line; newline inserted"},
    {"escape_at_eof", " li $2,'\\", " li $2,92\n", "end of file in escape character"},
    {"quote_at_eof", " li $2,'", " li $2,0\n",
     "end of file after a one-character quote; \\0 inserted"},
    {"comment_at_eof", " nop # x", " nop \n", "end of file in comment; newline inserted"},
    {"block_comment_at_eof", " nop /* x", " nop\n", "end of file in multiline comment"},
    {"block_comment_at_eof_line_end", " nop /* x", " nop\n",
     "end of file not at end of a line; newline inserted"},
    {"marker_name_at_eof", "# 5 \"", "\t.appline 5\n\t.appfile \"\"\n",
     "end of file in string: inserted '\"'"},
    {"byte_255", std::string("x\xff y\n"), std::string("x\xff y\n"), nullptr},
    {"tabs_and_cr", "foo\t:\tnop\r\n", "foo:nop \n", nullptr},
    {"long_symbol_run",
     " la $2,abcdefghijklmnopqrstuvwxyz0123456789_abcdefghijklmnopqrstuvwxyz+4($3)\n",
     " la $2,abcdefghijklmnopqrstuvwxyz0123456789_abcdefghijklmnopqrstuvwxyz+4($3)\n", nullptr},
    {"blank_before_string", " .x a \"s\"\n", " .x a \"s\"\n", nullptr},
};

// The input is handed out in blocks of `block` bytes.
const std::string *reader_text;
size_t reader_pos;
size_t reader_block;
std::string reader_chunk;

size_t reader(char **from) {
  size_t n = reader_text->size() - reader_pos;
  if (n > reader_block) n = reader_block;
  reader_chunk.assign(*reader_text, reader_pos, n);  // a fresh copy, as a file read would be
  reader_pos += n;
  *from = reader_chunk.data();
  return n;
}

std::string scrub(const std::string &input, size_t out_size, size_t block) {
  reader_text = &input;
  reader_pos = 0;
  reader_block = block;
  std::string result;
  std::string area(out_size, '\0');
  for (;;) {
    size_t n = do_scrub_chars(reader, area.data(), out_size);
    if (n == 0) break;
    result.append(area, 0, n);
  }
  return result;
}

class ScrubTest : public ::testing::TestWithParam<scrub_case> {};

TEST_P(ScrubTest, SameOutputForEveryBufferSize) {
  const scrub_case &c = GetParam();
  do_scrub_begin(0);
  app_saved_state *outer = app_push();
  testing::internal::CaptureStderr();
  for (size_t out = 1; out <= 64; ++out)
    for (size_t block = 1; block <= 64; ++block) {
      std::string got = scrub(c.input, out, block);
      if (got != c.output) {
        std::string err = testing::internal::GetCapturedStderr();
        FAIL() << "output area " << out << ", input block " << block << ": got \"" << got
               << "\"";
      }
    }
  std::string err = testing::internal::GetCapturedStderr();
  app_pop(outer);
  if (c.warning)
    EXPECT_NE(err.find(std::string("Warning: ") + c.warning + "\n"), std::string::npos) << err;
  else
    EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrubTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<scrub_case> &info) {
                           return std::string(info.param.name);
                         });

TEST(Scrub, IncludedFileStateIsSeparate) {
  do_scrub_begin(0);
  // The outer text stops inside a string; an included file starts at a line start.
  std::string outer_text = " .ascii \"abc def\"\n";
  reader_text = &outer_text;
  reader_pos = 0;
  reader_block = 64;
  char area[12];
  size_t n = do_scrub_chars(reader, area, sizeof area);
  ASSERT_EQ(std::string(area, n), " .ascii \"abc");
  app_saved_state *saved = app_push();
  EXPECT_EQ(scrub("x : y\n", 64, 64), "x:y\n");
  app_pop(saved);
  std::string rest;
  reader_text = &outer_text;  // the rest of the outer block was kept by the scrubber
  reader_pos = outer_text.size();
  while ((n = do_scrub_chars(reader, area, sizeof area)) != 0) rest.append(area, n);
  EXPECT_EQ(rest, " def\"\n");
}

// The scrubber runs ahead of the statement loop: its warnings name the line of the
// character they are about, counted from the source it was told of, for any block size.
TEST(Scrub, WarningsCarryTheirOwnLine) {
  do_scrub_begin(0);
  const std::string text = "a\n\n .ascii \"\\q\"\n b /* c\nd */ e\n .ascii \"x\\\ny\\w\"\n 'A";
  for (size_t block = 1; block <= 16; ++block) {
    app_saved_state *outer = app_push();
    app_set_source("f.s", 1);
    testing::internal::CaptureStderr();
    scrub(text, 7, block);
    std::string err = testing::internal::GetCapturedStderr();
    app_set_source(nullptr, 0);
    app_pop(outer);
    // (The file's heading line comes only before its first message.)
    if (err.rfind("f.s: Assembler messages:\n", 0) == 0) err.erase(0, 25);
    EXPECT_EQ(err,
              "f.s:3: Warning: Unknown escape '\\q' in string: Ignored\n"
              "f.s:7: Warning: Unknown escape '\\w' in string: Ignored\n"
              "f.s:8: Warning: end of file not at end of a line; newline inserted\n")
        << "input block " << block;
  }
}

TEST(Scrub, ProcessEscape) {
  EXPECT_EQ(process_escape('b'), 8);
  EXPECT_EQ(process_escape('f'), 12);
  EXPECT_EQ(process_escape('n'), 10);
  EXPECT_EQ(process_escape('r'), 13);
  EXPECT_EQ(process_escape('t'), 9);
  EXPECT_EQ(process_escape('v'), 'v');
  EXPECT_EQ(process_escape('q'), 'q');
}

}  // namespace
