// String buffers: growth, free-list reuse and the skipping helpers.
#include <gtest/gtest.h>

#include <string>

#include "assembler/sb.h"

namespace {

TEST(Sb, GrowsKeepingTextAndReusesFreedBlocks) {
  sb s;
  sb_new(&s);
  EXPECT_EQ(s.pot, 5);
  std::string expect;
  for (int i = 0; i < 5000; ++i) {
    sb_add_char(&s, 'a' + i % 26);
    expect += static_cast<char>('a' + i % 26);
  }
  sb_add_string(&s, "tail");
  expect += "tail";
  EXPECT_EQ(std::string(sb_terminate(&s)), expect);
  EXPECT_EQ(s.len, expect.size());
  EXPECT_EQ(s.pot, 13);  // 5004 bytes and the terminator fit in 8192

  char *block = s.ptr;
  sb_kill(&s);
  sb t;
  sb_build(&t, 13);
  EXPECT_EQ(t.ptr, block);  // the freed block comes back
  EXPECT_EQ(t.len, 0u);
  sb_kill(&t);
}

TEST(Sb, SkipsBlanksAndOneComma) {
  sb s;
  sb_new(&s);
  sb_add_string(&s, " \t, ,x");
  EXPECT_EQ(sb_skip_white(0, &s), 2u);
  EXPECT_EQ(sb_skip_comma(0, &s), 4u);
  EXPECT_EQ(sb_skip_comma(4, &s), 5u);
  EXPECT_EQ(sb_skip_white(6, &s), 6u);  // the end stays the end
  sb_kill(&s);
}

}  // namespace
