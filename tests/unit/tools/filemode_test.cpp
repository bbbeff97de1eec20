// File-mode strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/filemode.h"

namespace {

// Runs mode_string over a table of modes and checks both the ten characters and that nothing is
// written right after them. For example, 0104755 shows 's' for the owner's execute bit, while
// 0104644 lacks that bit and shows 'S'.
TEST(ModeString, TypesPermissionsAndSpecialBits) {
  struct row {
    unsigned long mode;
    const char *text;
  };
  const row rows[] = {
      {0100644, "-rw-r--r--"}, {0104755, "-rwsr-xr-x"}, {0101644, "-rw-r--r-T"},
      {040755, "drwxr-xr-x"},  {0104644, "-rwSr--r--"}, {0102745, "-rwxr-Sr-x"},
      {0102755, "-rwxr-sr-x"}, {0101777, "-rwxrwxrwt"}, {0120777, "lrwxrwxrwx"},
      {020620, "crw--w----"},  {060600, "brw-------"},  {010000, "p---------"},
      {0140755, "srwxr-xr-x"}, {0, "----------"},       {0170644, "-rw-r--r--"},
  };
  for (const row &r : rows) {
    char buffer[12];
    // There is no terminator, hence the explicit length 10 below.
    std::memset(buffer, '#', sizeof buffer);
    mode_string(r.mode, buffer);
    EXPECT_EQ(std::string(buffer, 10), r.text) << std::oct << r.mode;
    EXPECT_EQ(buffer[10], '#') << "wrote past the 10 characters";
  }
}

}  // namespace
