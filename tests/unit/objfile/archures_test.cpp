// Architecture records, the MIPS chain, scanning a user's text and compatibility.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace {

// Checks the architecture records in three ways: by walking the one linked chain, by finding a
// record from a number or a text, and by combining the records of two handles. The chain walk
// fixes the contents of every record, and the later tests then identify records by pointer or
// printable name. Handles start on the default "unknown" record, which is not part of the chain.
// Each test stands alone, and the last one closes the two handles it makes.
TEST(Archures, MipsChain) {
  const char *names[] = {"mips",      "mips:3000", "mips:3900", "mips:4000", "mips:4010",
                         "mips:4100", "mips:4300", "mips:4400", "mips:4600", "mips:4650",
                         "mips:5000", "mips:6000", "mips:8000", "mips:10000", "mips:16"};
  const unsigned long machs[] = {0,    3000, 3900, 4000, 4010, 4100, 4300, 4400,
                                 4600, 4650, 5000, 6000, 8000, 10000, 16};
  const int bits[] = {32, 32, 32, 64, 64, 64, 64, 64, 64, 64, 64, 32, 64, 64, 64};
  const mox_arch_info *ap = mox_archures_list[0];
  EXPECT_EQ(ap, &mox_mips_arch);
  EXPECT_EQ(mox_archures_list[1], nullptr);
  // The pointer advances together with i, so after the fifteenth record it holds that record's
  // next, which must be null: a longer chain fails after the loop, a shorter one at the first
  // assertion inside it.
  for (int i = 0; i < 15; i++, ap = ap->next) {
    ASSERT_NE(ap, nullptr);
    EXPECT_STREQ(ap->printable_name, names[i]);
    EXPECT_STREQ(ap->arch_name, "mips");
    EXPECT_EQ(ap->mach, machs[i]);
    EXPECT_EQ(ap->bits_per_word, bits[i]);
    EXPECT_EQ(ap->bits_per_address, bits[i]);
    EXPECT_EQ(ap->section_align_power, 3u);
    // Only the head, whose machine number is 0, is the default.
    EXPECT_EQ(ap->the_default, i == 0);
    EXPECT_EQ(ap->arch, mox_arch_mips);
  }
  EXPECT_EQ(ap, nullptr);
  EXPECT_STREQ(mox_default_arch_struct.printable_name, "unknown");
  EXPECT_EQ(mox_default_arch_struct.section_align_power, 2u);
}

TEST(Archures, Lookup) {
  EXPECT_EQ(mox_lookup_arch(mox_arch_mips, 0), &mox_mips_arch);
  // An unknown number gives null; it is not rounded to a near record such as 4000.
  EXPECT_EQ(mox_lookup_arch(mox_arch_mips, 4001), nullptr);
  EXPECT_STREQ(mox_lookup_arch(mox_arch_mips, 4300)->printable_name, "mips:4300");
  // Without a matching record the caller still gets a printable string, not null.
  EXPECT_STREQ(mox_printable_arch_mach(mox_arch_unknown, 5), "UNKNOWN!");
  EXPECT_STREQ(mox_printable_arch_mach(mox_arch_mips, 16), "mips:16");
}

TEST(Archures, Scan) {
  // Case is ignored and the colon is optional, and text after a matched number is tolerated, as in
  // "mips:3000x". A bare number is narrower: "4000" finds a record, but "4300" does not, although
  // "mips4300" does.
  struct {
    const char *text;
    const char *printable;  // null: nothing
  } rows[] = {
      {"mips", "mips"},           {"MIPS", "mips"},         {"mips:4300", "mips:4300"},
      {"MIPS:4300", "mips:4300"}, {"mips4300", "mips:4300"}, {"Mips10000", "mips:10000"},
      {"3000", "mips:3000"},      {"4000", "mips:4000"},     {"4300", nullptr},
      {"6000", nullptr},          {"68020", nullptr},        {"mips:", "mips"},
      {"mips:3000x", "mips:3000"}, {"mips:mips", "mips"},    {"sparc", nullptr},
      {"mips:4001", nullptr},     {"", "mips"},  // nothing left: the default record
  };
  for (auto row : rows) {
    const mox_arch_info *ap = mox_scan_arch(row.text);
    if (row.printable == nullptr) {
      EXPECT_EQ(ap, nullptr) << row.text;
    } else {
      ASSERT_NE(ap, nullptr) << row.text;
      EXPECT_STREQ(ap->printable_name, row.printable) << row.text;
    }
  }
}

TEST(Archures, SetAndCompatible) {
  mox *a = core_fixture::new_handle(&core_fixture::test_big_vec);
  mox *b = core_fixture::new_handle(&core_fixture::test_big_vec);
  EXPECT_EQ(mox_arch_get_compatible(a, b), &mox_default_arch_struct);
  EXPECT_FALSE(mox_set_arch_mach(a, mox_arch_mips, 4001));
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
  // The refused machine 4001 leaves the handle on the record it had before.
  EXPECT_EQ(a->arch_info, &mox_default_arch_struct);

  ASSERT_TRUE(mox_set_arch_mach(a, mox_arch_mips, 3000));
  // When one side is still unknown, the known record is the answer in either argument order.
  EXPECT_EQ(mox_arch_get_compatible(a, b), a->arch_info);
  EXPECT_EQ(mox_arch_get_compatible(b, a), a->arch_info);
  ASSERT_TRUE(mox_default_set_arch_mach(b, mox_arch_mips, 4000));
  // Between two MIPS machines the higher number wins in either order, here 4000 over 3000, even
  // though their word sizes are 64 and 32 bits.
  EXPECT_STREQ(mox_arch_get_compatible(a, b)->printable_name, "mips:4000");
  EXPECT_STREQ(mox_arch_get_compatible(b, a)->printable_name, "mips:4000");
  EXPECT_EQ(mox_get_arch(b), mox_arch_mips);
  EXPECT_EQ(mox_get_mach(b), 4000u);
  EXPECT_EQ(mox_arch_bits_per_address(b), 64u);
  EXPECT_STREQ(mox_printable_name(b), "mips:4000");

  // Equal machines: the first record.
  const mox_arch_info *m3900 = mox_lookup_arch(mox_arch_mips, 3900);
  EXPECT_EQ(mox_default_compatible(m3900, m3900), m3900);
  // A copy that differs in arch alone, so that the null result can come only from the architecture
  // mismatch.
  mox_arch_info other = mox_mips_arch;
  other.arch = mox_arch_obscure;
  EXPECT_EQ(mox_default_compatible(&other, m3900), nullptr);
  mox_close(a);
  mox_close(b);
}

}  // namespace
