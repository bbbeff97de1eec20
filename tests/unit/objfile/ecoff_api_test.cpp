// The narrow ECOFF interface of the assembler and the linker: the tables and external
// records handed to an output handle, and the refusals for handles that are not ECOFF
// objects.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "objfile/ecoff-api.h"
#include "objfile/ecoff-debug.h"
#include "objfile/libmox.h"

namespace {

// Creates an empty temporary file and opens it for writing as an object of the given target. If
// opening or setting the format fails, abfd is null, so each test asserts on it before use. The
// destructor closes the handle before removing the path.
struct output {
  std::string path;
  mox *abfd = nullptr;
  explicit output(const char *target) {
    char name[] = "/tmp/ecoff_api_test_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    abfd = mox_openw(path.c_str(), target);
    if (abfd && !mox_set_format(abfd, mox_object)) abfd = nullptr;
  }
  ~output() {
    if (abfd) mox_close_all_done(abfd);
    std::remove(path.c_str());
  }
};

TEST(EcoffApi, TablesOfAnOutputAreTheHandlesOwn) {
  output o("ecoff-littlemips");
  ASSERT_NE(o.abfd, nullptr);
  ecoff_debug_tables *tables = mox_ecoff_debug_tables(o.abfd);
  ASSERT_NE(tables, nullptr);
  // A new output already has its tables, with the magic still zero until a caller supplies some.
  EXPECT_EQ(tables->symbolic_header.magic, 0);

  // Static storage outlives the handle, which keeps this pointer. The array takes 8 bytes: the
  // leading null, six characters and the final null.
  static char strings[] = "\0main.c";
  ecoff_debug_tables mine{};
  mine.symbolic_header.magic = ecoff_sym_magic;
  mine.symbolic_header.iss_max = sizeof strings;
  mine.ss = strings;
  ASSERT_TRUE(mox_ecoff_set_debug_tables(o.abfd, &mine));
  EXPECT_EQ(mox_ecoff_debug_tables(o.abfd), tables);  // copied into the handle's record
  EXPECT_EQ(tables->symbolic_header.magic, ecoff_sym_magic);
  EXPECT_EQ(tables->symbolic_header.iss_max, sizeof strings);
  // The record is copied but the string data is not: the handle must hold the very same address.
  EXPECT_EQ(tables->ss, strings);
  EXPECT_EQ(mox_ecoff_debug_swap(o.abfd), &mips_ecoff_debug_swap);
}

TEST(EcoffApi, OtherHandlesAreRefused) {
  // A working output handle with the object format set, so the refusals below are due to its
  // target and not to a failed open.
  output o("srec");
  ASSERT_NE(o.abfd, nullptr);
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(mox_ecoff_debug_tables(o.abfd), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  ecoff_debug_tables mine{};
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(mox_ecoff_set_debug_tables(o.abfd, &mine));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  EXPECT_EQ(mox_ecoff_debug_swap(o.abfd), nullptr);
  const uint32_t cpr[4] = {1, 2, 3, 4};
  EXPECT_FALSE(mox_ecoff_set_regmasks(o.abfd, 1, 0, cpr));
  // The setter takes no handle, so the refusal has to be worked out from the symbol, here one made
  // by the srec target.
  mox_symbol *sym = mox_make_empty_symbol(o.abfd);
  ASSERT_NE(sym, nullptr);
  ecoff_ext_sym ext{};
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(mox_ecoff_set_symbol_external(sym, &ext));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
}

TEST(EcoffApi, ExternalRecordIsSwappedIntoTheSymbol) {
  // Running both targets covers both byte orders with the same field values.
  for (const char *target : {"ecoff-bigmips", "ecoff-littlemips"}) {
    output o(target);
    ASSERT_NE(o.abfd, nullptr);
    mox_symbol *sym = mox_make_empty_symbol(o.abfd);
    ASSERT_NE(sym, nullptr);
    ecoff_ext_sym ext{};
    ext.weakext = 1;
    ext.ifd = 2;
    ext.asym.iss = 17;
    // The top bit is set, so a sign extension on the way back would show in the comparison.
    ext.asym.value = 0x80001234u;
    ext.asym.st = stProc;
    ext.asym.sc = scText;
    // Needs 17 bits, so an index cut to 16 bits would come back as 0x2345.
    ext.asym.index = 0x12345;
    ASSERT_TRUE(mox_ecoff_set_symbol_external(sym, &ext)) << target;
    const ecoff_canon_symbol *c = ecoffsymbol(sym);
    EXPECT_FALSE(c->local);
    ASSERT_NE(c->native, nullptr);
    ecoff_ext_sym back{};
    // Decoding the stored external form with the same handle must return each field set above. The
    // target record starts zeroed, so a field that was not decoded would fail its check.
    ecoff_swap_ext_in(o.abfd, c->native, &back);
    EXPECT_EQ(back.weakext, 1u);
    EXPECT_EQ(back.ifd, 2);
    EXPECT_EQ(back.asym.iss, 17);
    EXPECT_EQ(back.asym.value, 0x80001234u);
    EXPECT_EQ(back.asym.st, stProc);
    EXPECT_EQ(back.asym.sc, scText);
    EXPECT_EQ(back.asym.index, 0x12345u);
  }
}

}  // namespace
