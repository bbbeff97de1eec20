// A table with far more entries than buckets: lookups go through the index, while the
// traversal keeps the bucket order (buckets in index order, newest entry first in each).
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objfile/libmox.h"

namespace {

std::string name_of(int i) { return "sym_" + std::to_string(i * 7919) + "_x"; }

bool collect(mox_hash_entry *e, void *data) {
  static_cast<std::vector<const mox_hash_entry *> *>(data)->push_back(e);
  return true;
}

TEST(HashIndex, ManyEntriesKeepBucketOrderAndLookups) {
  mox_hash_table table;
  ASSERT_TRUE(mox_hash_table_init(&table, mox_hash_newfunc));
  const int n = 50000;  // about twelve per bucket: well past the point where the index starts
  std::vector<mox_hash_entry *> made;
  for (int i = 0; i < n; ++i) {
    mox_hash_entry *e = mox_hash_lookup(&table, name_of(i).c_str(), true, true);
    ASSERT_NE(e, nullptr);
    made.push_back(e);
  }
  EXPECT_EQ(table.count, unsigned(n));
  EXPECT_NE(table.index, nullptr);

  // Every name finds its own entry, a second creation finds it again, others are absent.
  for (int i = 0; i < n; ++i) {
    std::string s = name_of(i);
    EXPECT_EQ(mox_hash_lookup(&table, s.c_str(), false, false), made[i]) << s;
  }
  EXPECT_EQ(mox_hash_lookup(&table, name_of(3).c_str(), true, true), made[3]);
  EXPECT_EQ(table.count, unsigned(n));
  EXPECT_EQ(mox_hash_lookup(&table, "not-there", false, false), nullptr);

  // The order is that of the buckets alone.
  std::map<unsigned, std::vector<const mox_hash_entry *>> buckets;
  for (int i = 0; i < n; ++i) {
    auto &chain = buckets[mox_hash_string(name_of(i).c_str(), nullptr) % mox_default_hash_table_size];
    chain.insert(chain.begin(), made[i]);
  }
  std::vector<const mox_hash_entry *> expected;
  for (auto &kv : buckets) expected.insert(expected.end(), kv.second.begin(), kv.second.end());
  std::vector<const mox_hash_entry *> seen;
  mox_hash_traverse(&table, collect, &seen);
  EXPECT_EQ(seen, expected);

  // A replaced entry is what lookups find from then on, in the same place of the order.
  mox_hash_entry *nw = static_cast<mox_hash_entry *>(mox_hash_allocate(&table, sizeof(mox_hash_entry)));
  *nw = *made[42];
  mox_hash_replace(&table, made[42], nw);
  EXPECT_EQ(mox_hash_lookup(&table, name_of(42).c_str(), false, false), nw);
  seen.clear();
  mox_hash_traverse(&table, collect, &seen);
  for (auto &p : expected)
    if (p == made[42]) p = nw;
  EXPECT_EQ(seen, expected);
  mox_hash_table_free(&table);
}

TEST(HashIndex, SmallTablesUseTheirChains) {
  mox_hash_table table;
  ASSERT_TRUE(mox_hash_table_init_n(&table, mox_hash_newfunc, 61));
  for (int i = 0; i < 100; ++i) ASSERT_NE(mox_hash_lookup(&table, name_of(i).c_str(), true, true), nullptr);
  EXPECT_EQ(table.index, nullptr);
  for (int i = 100; i < 1000; ++i) ASSERT_NE(mox_hash_lookup(&table, name_of(i).c_str(), true, true), nullptr);
  EXPECT_NE(table.index, nullptr);
  for (int i = 0; i < 1000; ++i)
    EXPECT_STREQ(mox_hash_lookup(&table, name_of(i).c_str(), false, false)->string, name_of(i).c_str());
  mox_hash_table_free(&table);
}

}  // namespace
