// The dependency file's quoting for make: the text written and its counted length.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "assembler/depend.h"

namespace {

std::string quoted(const char *name) {
  FILE *f = std::tmpfile();
  int len = quote_string_for_make(f, name);
  std::rewind(f);
  // Holds at most 255 bytes of output; a longer result would be cut short and fail the length
  // check.
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(static_cast<size_t>(len), n) << name;
  // With a null stream, the returned length must match that of the real write.
  EXPECT_EQ(quote_string_for_make(nullptr, name), len) << name;
  return std::string(buf, n);
}

TEST(Depend, QuotesForMake) {
  struct row {
    const char *name;
    const char *text;
  };
  const row rows[] = {
      {"a.s", "a.s"},
      {"a b", "a\\ b"},
      {"a\tb", "a\\\tb"},
      {"a\\ b", "a\\\\\\ b"},
      {"dir\\", "dir\\\\"},
      {"a\\b", "a\\b"},
      {"$x$", "$$x$$"},
      {"", ""},
  };
  for (const row &r : rows) EXPECT_EQ(quoted(r.name), r.text) << r.name;
}

}  // namespace
