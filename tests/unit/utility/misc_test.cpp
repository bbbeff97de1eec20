// concat, the hex digit table, xstrerror and get_run_time.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility/concat.h"
#include "utility/getruntime.h"
#include "utility/hex.h"
#include "utility/xstrerror.h"

namespace {

std::string take(char *p) {
  std::string s = p;
  std::free(p);
  return s;
}

TEST(Concat, Joins) {
  // A null first text ends the list at once.
  EXPECT_EQ(take(concat(static_cast<const char *>(nullptr), "x", static_cast<const char *>(nullptr))), "");
  EXPECT_EQ(take(concat("one", static_cast<const char *>(nullptr))), "one");
  EXPECT_EQ(take(concat("ab", "", "cd", static_cast<const char *>(nullptr))), "abcd");
  EXPECT_EQ(take(concat("/kiv3", "/", "lib", "/", "zorc-lib/", static_cast<const char *>(nullptr))),
            "/kiv3/lib/zorc-lib/");
  std::string big(10000, 'x');
  EXPECT_EQ(take(concat(big.c_str(), big.c_str(), static_cast<const char *>(nullptr))), big + big);
}

TEST(Hex, Table) {
  hex_init();
  struct row {
    int c;
    unsigned value;
  };
  const row rows[] = {{'0', 0},   {'9', 9},   {'a', 10},   {'f', 15}, {'A', 10}, {'F', 15},
                      {'g', 99},  {'G', 99},  {' ', 99},   {0, 99},   {'/', 99}, {':', 99},
                      {'@', 99},  {'`', 99},  {0xff, 99},  {0x80, 99}};
  for (const row &r : rows) {
    EXPECT_EQ(_hex_value[r.c], r.value) << r.c;
    EXPECT_EQ(hex_value(r.c), r.value) << r.c;
    EXPECT_EQ(hex_p(r.c), r.value != 99) << r.c;
  }
  // A signed char above 127 indexes as its unsigned byte.
  EXPECT_FALSE(hex_p(static_cast<char>(0xe6)));
  int digits = 0;
  for (int c = 0; c < 256; c++) digits += hex_p(c);
  EXPECT_EQ(digits, 22);
}

TEST(Xstrerror, KnownAndUnknown) {
  EXPECT_STREQ(xstrerror(ENOENT), std::strerror(ENOENT));
  EXPECT_STREQ(xstrerror(EACCES), std::strerror(EACCES));
  EXPECT_STREQ(xstrerror(123456), "undocumented error #123456");
  EXPECT_STREQ(xstrerror(-7), "undocumented error #-7");
  EXPECT_STREQ(xstrerror(-2147483647 - 1), "undocumented error #-2147483648");
}

TEST(GetRunTime, CountsProcessorTimeInMicroseconds) {
  long start = get_run_time();
  EXPECT_GE(start, 0);
  // Spin for 100 ms of wall time: a single thread uses at most that much
  // processor time, and on any sane load far more than a millisecond.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  volatile unsigned long sink = 0;
  while (std::chrono::steady_clock::now() < until)
    for (int i = 0; i < 1000; i++) sink = sink + static_cast<unsigned long>(i);
  long used = get_run_time() - start;
  EXPECT_GT(used, 1000);     // not milliseconds or ticks
  EXPECT_LE(used, 110000);   // not nanoseconds
}

}  // namespace
