// The input stack: complete-line buffers, partial last lines, long lines, #NO_APP, the
// include stack and expansions, line counting and positions, the include search list.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "assembler/as.h"
#include "assembler/input-scrub.h"

namespace {

std::string write_file(const std::string &name, const std::string &text) {
  std::string path = testing::TempDir() + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// Everything the stack hands out from a file, buffer by buffer, joined.
std::string read_all(const std::string &path, int *buffers = nullptr) {
  std::string all;
  input_scrub_new_file(path.c_str());
  char *buf;
  char *limit;
  int n = 0;
  while ((limit = input_scrub_next_buffer(&buf)) != nullptr) {
    EXPECT_EQ(buf[-1], '\n');  // the loop may look one byte back
    EXPECT_EQ(*limit, '\0');
    EXPECT_EQ(limit[-1], '\n');  // complete lines only
    all.append(buf, static_cast<size_t>(limit - buf));
    ++n;
  }
  if (buffers) *buffers = n;
  return all;
}

class InputScrubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flag_no_comments = 0;
    input_scrub_begin();
  }
  void TearDown() override { input_scrub_end(); }
};

TEST_F(InputScrubTest, ScrubbedLines) {
  std::string path = write_file("plain.s", "foo :  add $2 , $3\n\tnop # c\n");
  EXPECT_EQ(read_all(path), "foo:add $2,$3\n nop \n");
  EXPECT_EQ(seen_at_least_1_file(), 1);
}

TEST_F(InputScrubTest, NoAppFirstLineTurnsScrubbingOff) {
  std::string path = write_file("noapp.s", "#NO_APP\nfoo :  bar\n");
  EXPECT_EQ(read_all(path), "\nfoo :  bar\n");
}

TEST_F(InputScrubTest, FirstLineHashIsAComment) {
  // The second character is dropped, so the line stays a comment for the scrubber.
  EXPECT_EQ(read_all(write_file("hash1.s", "#1 \"x\"\n nop\n")), "\n nop\n");
  EXPECT_EQ(read_all(write_file("hash2.s", "#\n nop\n")), "\n nop\n");
  flag_no_comments = 1;
  EXPECT_EQ(read_all(write_file("hash3.s", "#define x\n nop\n")), "#efine x\n nop\n");
}

TEST_F(InputScrubTest, PartialLastLineIsDropped) {
  std::string path = write_file("partial.s", " nop\n nop");
  flag_no_comments = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_all(path), " nop\n");
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Warning: Partial line at end of file ignored\n"),
            std::string::npos);
}

TEST_F(InputScrubTest, LinesLongerThanABlock) {
  std::string big(40000, 'a');
  std::string many;
  for (int i = 0; i < 3000; ++i) many += " li $" + std::to_string(i % 32) + ",12345\n";
  std::string text = " x " + big + "\n" + many + " y " + std::string(70000, 'b') + "\n";
  int buffers = 0;
  std::string got = read_all(write_file("long.s", text), &buffers);
  EXPECT_EQ(got, " x " + big + "\n" + many + " y " + std::string(70000, 'b') + "\n");
  EXPECT_GT(buffers, 2);
  flag_no_comments = 1;
  EXPECT_EQ(read_all(write_file("long2.s", text)), text);
}

TEST_F(InputScrubTest, MissingFileReadsAsEmpty) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_all(testing::TempDir() + "no-such-file.s"), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Can't open " + testing::TempDir() + "no-such-file.s for reading.\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("no-such-file.s: No such file or directory\n"), std::string::npos) << err;
}

TEST_F(InputScrubTest, IncludeResumesTheIncluder) {
  std::string inner = write_file("inner.s", " inner\n");
  std::string outer = write_file("outer.s", " one\n two\n");
  input_scrub_new_file(outer.c_str());
  char *buf;
  char *limit = input_scrub_next_buffer(&buf);
  ASSERT_EQ(std::string(buf, limit), " one\n two\n");
  char *resume = buf + 5;  // after the first line
  input_scrub_include_file(inner.c_str(), resume);
  char *ibuf;
  char *ilimit = input_scrub_next_buffer(&ibuf);
  ASSERT_NE(ilimit, nullptr);
  EXPECT_EQ(std::string(ibuf, ilimit), " inner\n");
  const char *file;
  unsigned line;
  bump_line_counters();
  yomp_where(&file, &line);
  EXPECT_EQ(std::string(file), inner);
  EXPECT_EQ(line, 1u);
  // The end of the included file gives back the includer's position and end.
  char *back;
  char *back_limit = input_scrub_next_buffer(&back);
  EXPECT_EQ(back, resume);
  EXPECT_EQ(back_limit, limit);
  yomp_where(&file, &line);
  EXPECT_EQ(std::string(file), outer);
  EXPECT_EQ(line, 0u);
  EXPECT_EQ(input_scrub_next_buffer(&buf), nullptr);
}

TEST_F(InputScrubTest, IncludeFromABufferOfTheCaller) {
  // The caller reads a buffer of its own (an #APP section): the end of the included file
  // gives back that buffer's end, not the file buffer's.
  std::string inner = write_file("inner2.s", " inner\n");
  std::string outer = write_file("outer2.s", " one\n");
  input_scrub_new_file(outer.c_str());
  char *buf;
  ASSERT_NE(input_scrub_next_buffer(&buf), nullptr);
  char own[] = "\n x\n y\n";
  buffer_limit = own + sizeof own - 1;
  input_scrub_include_file(inner.c_str(), own + 4);
  char *ibuf;
  ASSERT_NE(input_scrub_next_buffer(&ibuf), nullptr);
  char *back;
  EXPECT_EQ(input_scrub_next_buffer(&back), own + sizeof own - 1);
  EXPECT_EQ(back, own + 4);
  buffer_limit = nullptr;
}

TEST_F(InputScrubTest, ExpansionsCarryTheCallPosition) {
  std::string outer = write_file("call.s", " call\n after\n");
  input_scrub_new_file(outer.c_str());
  char *buf;
  char *limit = input_scrub_next_buffer(&buf);
  ASSERT_NE(limit, nullptr);
  new_logical_line("src.c", 9);
  char *resume = buf + 6;
  std::string body = " a\n b\n";
  input_scrub_include_sb(body.data(), body.size(), resume);
  EXPECT_EQ(macro_nest, 1);
  char *ebuf;
  char *elimit = input_scrub_next_buffer(&ebuf);
  ASSERT_NE(elimit, nullptr);
  EXPECT_EQ(ebuf[-1], '\n');
  EXPECT_EQ(std::string(ebuf, elimit), body);
  bump_line_counters();  // nothing counts inside an expansion
  const char *file;
  unsigned line;
  yomp_where(&file, &line);
  EXPECT_STREQ(file, "src.c");
  EXPECT_EQ(line, 9u);
  char *back;
  EXPECT_EQ(input_scrub_next_buffer(&back), limit);
  EXPECT_EQ(back, resume);
  EXPECT_EQ(macro_nest, 0);
}

TEST_F(InputScrubTest, ExpansionNestingLimit) {
  std::string outer = write_file("nest.s", " x\n");
  input_scrub_new_file(outer.c_str());
  char *buf;
  ASSERT_NE(input_scrub_next_buffer(&buf), nullptr);
  for (int i = 0; i < 101; ++i) input_scrub_include_sb(" y\n", 3, buf);
  EXPECT_EQ(macro_nest, 101);
  EXPECT_EXIT(input_scrub_include_sb(" y\n", 3, buf), testing::ExitedWithCode(1),
              "Fatal error: macros nested too deeply");
  for (int i = 0; i < 101; ++i) {
    char *b;
    ASSERT_NE(input_scrub_next_buffer(&b), nullptr);  // the expansion text
    ASSERT_NE(input_scrub_next_buffer(&b), nullptr);  // back one level
  }
  EXPECT_EQ(macro_nest, 0);
}

TEST_F(InputScrubTest, LogicalLines) {
  std::string path = write_file("lines.s", " a\n");
  input_scrub_new_file(path.c_str());
  const char *file;
  unsigned line;
  EXPECT_EQ(new_logical_line("a.c", -1), 1);
  yomp_where(&file, &line);  // no logical line yet: the physical position
  EXPECT_EQ(std::string(file), path);
  yomp_where(&file, nullptr);  // only the name: the logical one
  EXPECT_STREQ(file, "a.c");
  EXPECT_EQ(new_logical_line("a.c", 9), 0);  // as after .appline 10
  bump_line_counters();
  yomp_where(&file, &line);
  EXPECT_STREQ(file, "a.c");
  EXPECT_EQ(line, 10u);
  new_logical_line(nullptr, -2);
  yomp_where(&file, &line);
  EXPECT_EQ(line, 9u);
}

// Lines counted past a logical line set at the top of int (".appline 2147483647") stay at
// the top: no overflow, and the logical position stays in use.
TEST_F(InputScrubTest, LogicalLineAtTheTopOfInt) {
  std::string path = write_file("top.s", " a\n");
  input_scrub_new_file(path.c_str());
  new_logical_line("big.c", INT_MAX - 1);
  const char *file;
  unsigned line;
  for (int i = 0; i < 3; ++i) bump_line_counters();
  yomp_where(&file, &line);
  EXPECT_STREQ(file, "big.c");
  EXPECT_EQ(line, static_cast<unsigned>(INT_MAX));
}

TEST(IncludeSearch, DotThenDirectoriesInOrder) {
  std::string d1 = testing::TempDir() + "inc1";
  std::string d2 = testing::TempDir() + "inc2";
  std::remove((d2 + "/only2.s").c_str());
  ASSERT_EQ(system(("mkdir -p " + d1 + " " + d2).c_str()), 0);
  write_file("inc2/only2.s", " x\n");
  write_file("inc1/both.s", " x\n");
  write_file("inc2/both.s", " x\n");
  // Without directories the name is used as it is.
  EXPECT_STREQ(input_scrub_find_include("only2.s"), "only2.s");
  add_include_dir(d1.c_str());
  add_include_dir(d2.c_str());
  EXPECT_EQ(std::string(input_scrub_find_include("only2.s")), d2 + "/only2.s");
  EXPECT_EQ(std::string(input_scrub_find_include("both.s")), d1 + "/both.s");
  EXPECT_STREQ(input_scrub_find_include("nowhere.s"), "nowhere.s");
}

}  // namespace
