// The process layer: argument vectors reach the child unchanged; statuses come back
// as wait statuses; pipelines are refused.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "driver/pexecute.h"

namespace {

TEST(Pexecute, ExitStatusAndSignal) {
  const char *fmt = nullptr, *arg = nullptr;
  char *const ok[] = {const_cast<char *>("true"), nullptr};
  // FIRST and LAST together mean a program that stands alone, with no pipe on either side. SEARCH
  // is needed because "true" is a bare name to be looked up on the path.
  int pid = pexecute("true", ok, "zorc", "T", &fmt, &arg, PEXECUTE_FIRST | PEXECUTE_LAST | PEXECUTE_SEARCH);
  ASSERT_GT(pid, 0);
  int status = -1;
  EXPECT_EQ(pwait(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);

  char *const fail[] = {const_cast<char *>("false"), nullptr};
  pid = pexecute("false", fail, "zorc", "T", &fmt, &arg, PEXECUTE_FIRST | PEXECUTE_LAST | PEXECUTE_SEARCH);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(pwait(pid, &status, 0), pid);
  // A wait status keeps the exit code in its second byte and zero in the low byte for a normal
  // exit, so exit code 1 arrives as 0x100.
  EXPECT_EQ(status & 0xff, 0);
  EXPECT_EQ((status >> 8) & 0xff, 1);

  char *const kill[] = {const_cast<char *>("sleep"), const_cast<char *>("5"), nullptr};
  pid = pexecute("sleep", kill, "zorc", "T", &fmt, &arg, PEXECUTE_FIRST | PEXECUTE_LAST | PEXECUTE_SEARCH);
  ASSERT_GT(pid, 0);
  ::kill(pid, 9);
  EXPECT_EQ(pwait(pid, &status, 0), pid);
  // For a killed child the low seven bits hold the signal number; the mask leaves out the
  // core-dump bit.
  EXPECT_EQ(status & 0x7f, 9);
}

TEST(Pexecute, ArgumentsAreNotInterpreted) {
  char dir[] = "/tmp/zorc-pexecute-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string out = std::string(dir) + "/out";
  // Blanks, quotes, "$(...)", ";" and backquotes would all be acted on if a shell parsed this word
  // again; the touch would then leave a file behind.
  std::string word = "a b'$(touch " + std::string(dir) + "/pwned);`x`\"";
  // The word arrives as $1 and the output path as $2, since the "sh" after the script becomes $0.
  // printf adds no newline, so the file must equal the word exactly.
  std::string script = "printf '%s' \"$1\" > \"$2\"";
  char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                        const_cast<char *>(script.c_str()), const_cast<char *>("sh"),
                        const_cast<char *>(word.c_str()), const_cast<char *>(out.c_str()),
                        nullptr};
  const char *fmt = nullptr, *arg = nullptr;
  int pid = pexecute("/bin/sh", argv, "zorc", "T", &fmt, &arg, PEXECUTE_FIRST | PEXECUTE_LAST);
  ASSERT_GT(pid, 0);
  int status = -1;
  // The child writes the file, so it must have ended before the file is read.
  pwait(pid, &status, 0);
  std::ifstream in(out);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, word);
  EXPECT_NE(access((std::string(dir) + "/pwned").c_str(), F_OK), 0);
  std::remove(out.c_str());
  rmdir(dir);
}

TEST(Pexecute, MissingProgramAndPipelines) {
  const char *fmt = nullptr, *arg = nullptr;
  char *const argv[] = {const_cast<char *>("no-such-program-here"), nullptr};
  // A failed exec is reported by the call itself, through -1, errno and a format with its
  // argument, and not through a child's exit status.
  EXPECT_EQ(pexecute("no-such-program-here", argv, "zorc", "T", &fmt, &arg,
                     PEXECUTE_FIRST | PEXECUTE_LAST | PEXECUTE_SEARCH),
            -1);
  EXPECT_STREQ(fmt, "installation problem, cannot exec `%s'");
  EXPECT_STREQ(arg, "no-such-program-here");
  EXPECT_EQ(errno, ENOENT);

  // Cleared so that the check at the end proves this call set the message.
  fmt = arg = nullptr;
  char *const ok[] = {const_cast<char *>("true"), nullptr};
  // Without LAST the call asks for a pipe to a following program, which is refused even though
  // "true" exists.
  EXPECT_EQ(pexecute("true", ok, "zorc", "T", &fmt, &arg, PEXECUTE_FIRST | PEXECUTE_SEARCH), -1);
  EXPECT_NE(fmt, nullptr);
}

}  // namespace
