// Allocation that never fails, and the exit hooks that a failure runs.
// Every hook is registered inside a death-test child, so the test process
// itself never carries hooks or a program name.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "utility/xexit.h"
#include "utility/xmalloc.h"

namespace {

// Far more than any host can give, yet below the sizes that the allocator
// refuses for arithmetic reasons alone.
constexpr std::size_t impossible = std::size_t{1} << 62;

// Under AddressSanitizer the refused request is noted first.
#define REPORT_START "^(==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n)?"

// The hooks write to stderr because that is the stream a death test matches its pattern against;
// stdout would go unseen.
void hook_a() { std::fputs("hook a\n", stderr); }
void hook_b() { std::fputs("hook b\n", stderr); }

// A hook is a plain function pointer without arguments, so its number has to be part of the
// function itself: each N gives a separate function.
template <int N>
void numbered_hook() {
  std::fprintf(stderr, "%d,", N);
}

// Expands the sequence 0..N-1 into an array of N hooks. The + 1 makes them count from 1, so a
// sequence of 40 gives hooks that print "1," to "40,".
template <int... I>
constexpr auto make_hooks(std::integer_sequence<int, I...>) {
  return std::array<void (*)(), sizeof...(I)>{numbered_hook<I + 1>...};
}

TEST(Xmalloc, ZeroSizesGiveDistinctBlocks) {
  void *a = xmalloc(0);
  void *b = xmalloc(0);
  void *c = xrealloc(nullptr, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(a, b);
  static_cast<char *>(a)[0] = 1;  // one byte is really there
  static_cast<char *>(c)[0] = 1;
  std::free(a);
  std::free(b);
  std::free(c);
}

TEST(Xmalloc, ReallocKeepsContents) {
  char *p = static_cast<char *>(xmalloc(4));
  // Four bytes take in the terminating null, which the string comparison after the move relies on.
  std::memcpy(p, "abc", 4);
  p = static_cast<char *>(xrealloc(p, 100000));
  EXPECT_STREQ(p, "abc");
  std::free(p);
}

TEST(Xmalloc, CallocAndStrdup) {
  auto *z = static_cast<unsigned char *>(xcalloc(100, 3));
  for (int i = 0; i < 300; i++) ASSERT_EQ(z[i], 0) << i;
  std::free(z);
  char *s = xstrdup("text with\tbytes");
  EXPECT_STREQ(s, "text with\tbytes");
  std::free(s);
  char *e = xstrdup("");
  EXPECT_STREQ(e, "");
  std::free(e);
}

// The size in the message is 2^62, the value of `impossible`. The running total varies by host, so
// the pattern accepts any number there. The closing $ proves that nothing follows the hooks'
// output.
TEST(XmallocDeath, FailureReportsAndRunsHooksNewestFirst) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("prog");
        xatexit(hook_a);
        xatexit(hook_b);
        xmalloc(impossible);
      },
      testing::ExitedWithCode(1),
      REPORT_START "\nprog: Can not allocate 4611686018427387904 bytes after allocating [0-9]+ bytes\n"
      "hook b\nhook a\n$");
}

TEST(XmallocDeath, NoProgramNameLeavesBothFieldsEmpty) {
  EXPECT_EXIT(xmalloc(impossible), testing::ExitedWithCode(1),
              REPORT_START "\nCan not allocate 4611686018427387904 bytes after allocating [0-9]+ bytes\n$");
}

TEST(XmallocDeath, EmptyProgramNameGivesNoSeparator) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("");
        xmalloc(impossible);
      },
      testing::ExitedWithCode(1), REPORT_START "\nCan not allocate [0-9]+ bytes");
}

// The message gives the new size asked for, not the growth over the 16 bytes already held.
TEST(XmallocDeath, ReallocFailureSaysReallocate) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("vek");
        void *p = xmalloc(16);
        xrealloc(p, impossible);
      },
      testing::ExitedWithCode(1),
      REPORT_START "\nvek: Can not reallocate 4611686018427387904 bytes after allocating [0-9]+ bytes\n$");
}

// 2^60 elements of 4 bytes make 2^62, which still fits a 64-bit size, so the product can be
// reported as it is.
TEST(XmallocDeath, CallocFailureReportsTotal) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("p");
        xcalloc(impossible / 4, 4);
      },
      testing::ExitedWithCode(1), REPORT_START "\np: Can not allocate 4611686018427387904 bytes");
}

TEST(XexitDeath, FortyHooksRunNewestFirst) {
  // The 33rd registration opens a second block, which must run first.
  static constexpr auto hooks = make_hooks(std::make_integer_sequence<int, 40>{});
  std::string expected = "^";
  // Builds "40,39,...,1,"; with both anchors, a hook that is skipped, repeated or out of order
  // fails the match.
  for (int i = 40; i >= 1; i--) expected += std::to_string(i) + ",";
  expected += "$";
  EXPECT_EXIT(
      {
        for (auto *h : hooks) {
          // An abort ends the child by a signal rather than an exit status, so a refused
          // registration fails the test.
          if (xatexit(h) != 0) std::abort();
        }
        xexit(0);
      },
      testing::ExitedWithCode(0), expected);
}

// The cleanup pointer is null until the first registration sets it.
TEST(XexitDeath, StatusPassesThroughAndCleanupIsSet) {
  EXPECT_EXIT(
      {
        if (_xexit_cleanup != nullptr) std::abort();
        xatexit(hook_a);
        if (_xexit_cleanup != xatexit_cleanup) std::abort();
        xexit(7);
      },
      testing::ExitedWithCode(7), "^hook a\n$");
}

// The first "hook a" comes from the direct call, the second from xexit.
TEST(XexitDeath, CleanupRunsHooksWithoutUnregistering) {
  EXPECT_EXIT(
      {
        xatexit(hook_a);
        xatexit_cleanup();
        xexit(3);
      },
      testing::ExitedWithCode(3), "^hook a\nhook a\n$");
}

TEST(XexitDeath, NoHooksJustExits) {
  EXPECT_EXIT(xexit(5), testing::ExitedWithCode(5), "^$");
}

}  // namespace
