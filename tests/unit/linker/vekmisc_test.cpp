// The message formatter: every code that needs no open file, and the
// codes that act after the message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "linker/veklang.h"
#include "linker/vekmisc.h"

namespace {

// Formats through vfinfo into a memory stream. open_memstream brings buf and len up to date only
// on a flush or close, so the stream is closed before the string is built, and the caller must
// free the buffer.
std::string format(const char *fmt, ...) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  va_list arg;
  va_start(arg, fmt);
  vfinfo(f, fmt, arg);
  va_end(arg);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

class Vekmisc : public ::testing::Test {
 protected:
  // The codes read these globals, so each test starts from the same values; "%S" picks its text
  // from the last three.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program_name = "vek";
    lex_string = nullptr;
    vekfile_input_filename = nullptr;
    lineno = 1;
  }
};

TEST_F(Vekmisc, Addresses) {
  EXPECT_EQ(format("%V", 0x1234u), "00001234");
  EXPECT_EQ(format("%v", 0x1234u), "1234");
  EXPECT_EQ(format("%v", 0u), "0");
  // "%W" right-aligns the number with its 0x in ten columns: four blanks before "0x1234", none
  // before "0xdeadbeef".
  EXPECT_EQ(format("%W", 0x1234u), "    0x1234");
  EXPECT_EQ(format("%W", 0xdeadbeefu), "0xdeadbeef");
  EXPECT_EQ(format("%V", 0xffffffffu), "ffffffff");
}

TEST_F(Vekmisc, PlainCodes) {
  EXPECT_EQ(format("%P: %s %d %u 100%%", "text", -3, 7u), "vek: text -3 7 100%");
  // An unknown code is copied out with its percent sign.
  EXPECT_EQ(format("a%Qb"), "a%Qb");
  EXPECT_EQ(format("%T", static_cast<const char *>(nullptr)), "no symbol");
  EXPECT_EQ(format("%T", "..foo"), "foo");
  EXPECT_EQ(format("%T", "foo__Fi"), "foo(int)");
}

TEST_F(Vekmisc, Files) {
  mox archive{};
  archive.filename = "libc.a";
  mox member{};
  member.filename = "foo.o";
  member.my_archive = &archive;
  EXPECT_EQ(format("%B", &member), "libc.a(foo.o)");
  EXPECT_EQ(format("%B", &archive), "libc.a");

  // When name and file name differ both are shown; when they are equal, just one.
  lang_input_file lib{};
  lib.local_sym_name = "-lc";
  lib.filename = "/usr/lib/libc.a";
  EXPECT_EQ(format("%I", &lib), "-lc (/usr/lib/libc.a)");
  lang_input_file plain{};
  plain.local_sym_name = "a.o";
  plain.filename = "a.o";
  EXPECT_EQ(format("%I", &plain), "a.o");
  lang_input_file in_archive{};
  in_archive.local_sym_name = "foo.o";
  in_archive.filename = "foo.o";
  in_archive.the_mox = &member;
  EXPECT_EQ(format("%I", &in_archive), "(libc.a)foo.o");
}

// A set lex_string wins over the script's file name, which wins over the built-in text.
TEST_F(Vekmisc, ScriptPositions) {
  lineno = 4;
  EXPECT_EQ(format("%S"), "built in linker script:4");
  vekfile_input_filename = "t.ld";
  EXPECT_EQ(format("%S"), "t.ld:4");
  lex_string = "x=1";
  EXPECT_EQ(format("%S"), "--defsym x=1");
}

TEST_F(Vekmisc, FailureCodes) {
  config.make_executable = 1;
  // "%X" prints nothing itself; its effect is the cleared make_executable.
  EXPECT_EQ(format("%Xwarn"), "warn");
  EXPECT_EQ(config.make_executable, 0u);
  // The exiting statement runs in a child process, so the test program goes on.
  EXPECT_EXIT(einfo("%F%P: the end %s\n", "now"), testing::ExitedWithCode(1), "vek: the end now");
  EXPECT_EXIT(info_assert("veklang", 12), testing::ExitedWithCode(1),
              "vek: internal error veklang 12");
}

}  // namespace
