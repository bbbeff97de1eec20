// Releasing the symbol names once the symbol table is frozen: a section symbol made
// afterwards still takes the symbol of the section's name, and the statistics count the
// lookup as if it had been made then. A process of its own: the release is for good.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "printed.h"

namespace {

testing::Environment *const core_environment = testing::AddGlobalTestEnvironment(new CoreEnvironment);

std::string statistics() { return printed(symbol_print_statistics); }

// The read counts of the three statistics lines.
std::vector<unsigned long> reads(const std::string &s) {
  std::vector<unsigned long> r;
  for (const char *label : {"accesses:", "collisions:", "string compares:"}) {
    size_t at = s.find(label);
    r.push_back(at == std::string::npos ? ~0ul : std::stoul(s.substr(at + std::strlen(label))));
  }
  return r;
}

TEST(SymbolNames, SectionSymbolAfterTheRelease) {
  // A label named like the data section; the text section's name names no symbol.
  symbol_entry *user = symbol_new(".data", data_section, 4, &zero_address_frag);
  symbol_table_insert(user);
  for (int i = 0; i < 600; ++i) symbol_find_or_make(("n" + std::to_string(i)).c_str());

  // What the two lookups of the section names count when made at once.
  std::vector<unsigned long> r0 = reads(statistics());
  ASSERT_EQ(symbol_find(".data"), user);
  ASSERT_EQ(symbol_find(".text"), nullptr);
  std::string before = statistics();
  std::vector<unsigned long> r1 = reads(before);

  subsegs_note_section_names();
  symbol_release_names();
  EXPECT_EQ(statistics(), before);  // noting ahead counts nothing yet
  EXPECT_EQ(symbol_find("n1"), nullptr);  // nothing is found once released
  EXPECT_EQ(statistics(), before);

  EXPECT_EQ(section_symbol(data_section), user);
  symbol_entry *text_sym = section_symbol(text_section);
  ASSERT_NE(text_sym, nullptr);
  EXPECT_NE(text_sym, user);
  EXPECT_STREQ(S_GET_NAME(text_sym), ".text");
  EXPECT_EQ(S_GET_SEGMENT(text_sym), text_section);
  EXPECT_EQ(section_symbol(text_section), text_sym);  // made once, not looked up again
  std::vector<unsigned long> r2 = reads(statistics());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r2[i] - r1[i], r1[i] - r0[i]) << i;
  EXPECT_EQ(r2[0], r1[0] + 2);
}

}  // namespace
