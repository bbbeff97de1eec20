// Stab type names: the 51 named codes and the codes without a name.
#include "debuginfo/stab-syms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Spot-checks twelve codes against their exact names, then sweeps 0 to 255 and counts the non-null
// results, so a name lost or added outside the sample still shows up as a wrong total.
TEST(StabNames, NamedCodes) {
  struct row {
    int code;
    const char *name;
  } rows[] = {{10, "INDR"},   {30, "WARNING"}, {36, "FUN"},    {68, "SLINE"},
              {100, "SO"},    {128, "LSYM"},   {130, "BINCL"}, {132, "SOL"},
              {160, "PSYM"},  {192, "LBRAC"},  {224, "RBRAC"}, {254, "LENG"}};
  for (const row &r : rows) {
    // Fatal on null, because the next line builds a std::string from the pointer.
    ASSERT_NE(mox_get_stab_name(r.code), nullptr) << r.code;
    EXPECT_EQ(std::string(mox_get_stab_name(r.code)), r.name);
  }
}

TEST(StabNames, CountAndUnnamedCodes) {
  int named = 0;
  for (int code = 0; code < 256; code++)
    if (mox_get_stab_name(code) != nullptr) named++;
  EXPECT_EQ(named, 51);
  for (int code : {0, 37, 255, 256, -1, 1000}) EXPECT_EQ(mox_get_stab_name(code), nullptr) << code;
}

}  // namespace
