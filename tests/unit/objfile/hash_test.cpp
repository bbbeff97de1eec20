// The chained string hash table and its hash function.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace {

// The hash written out step by step, for comparison.
uint32_t reference_hash(const std::string &key) {
  uint32_t h = 0;
  // The bytes are taken as unsigned: a signed char would turn 0xff into a huge 32-bit number and
  // disagree with the library on the key with high bytes.
  for (unsigned char c : key) {
    h += c + (uint32_t(c) << 17);
    h ^= h >> 2;
  }
  // The length goes in last, by the same step as a byte. For the empty key each term is zero, so
  // the hash is 0, which the tests below rely on.
  uint32_t len = uint32_t(key.size());
  h += len + (len << 17);
  h ^= h >> 2;
  return h;
}

TEST(HashString, KnownValues) {
  size_t len = 99;
  EXPECT_EQ(mox_hash_string("", &len), 0u);
  EXPECT_EQ(len, 0u);
  // 'a' = 0x61: the byte step, then the same step with the length 1.
  uint32_t h = 0xc20061;
  h ^= h >> 2;
  h += 1 + (1u << 17);
  h ^= h >> 2;
  EXPECT_EQ(mox_hash_string("a", &len), h);
  EXPECT_EQ(len, 1u);
  const char *keys[] = {"main", "_start", "\xff\xfe high bytes", "a-much-longer-symbol-name-x"};
  for (const char *k : keys) EXPECT_EQ(mox_hash_string(k, nullptr), reference_hash(k)) << k;
  // Wrap-around on long keys.
  std::string longkey(5000, 'z');
  EXPECT_EQ(mox_hash_string(longkey.c_str(), &len), reference_hash(longkey));
  EXPECT_EQ(len, 5000u);
}

// An entry type derived in the C manner. root has to stay the first member, because the table
// hands out mox_hash_entry pointers that are cast back to counted_entry.
struct counted_entry {
  mox_hash_entry root;
  int serial;
};

int serial_counter = 0;
// Allocates the larger record when given none, lets mox_hash_newfunc fill in the base part, then
// sets its own field. The allocation comes first because the base function does not know the size
// of counted_entry. Each creation takes the next serial, so serials tell how many entries were
// made.
mox_hash_entry *counted_newfunc(mox_hash_entry *entry, mox_hash_table *table, const char *s) {
  if (entry == nullptr)
    entry = static_cast<mox_hash_entry *>(mox_hash_allocate(table, sizeof(counted_entry)));
  if (entry == nullptr) return nullptr;
  entry = mox_hash_newfunc(entry, table, s);
  reinterpret_cast<counted_entry *>(entry)->serial = ++serial_counter;
  return entry;
}

TEST(HashTable, LookupCreateAndCopy) {
  mox_hash_table table;
  ASSERT_TRUE(mox_hash_table_init(&table, counted_newfunc));
  EXPECT_EQ(table.size, 4051u);
  char key[] = "symbol";
  EXPECT_EQ(mox_hash_lookup(&table, key, false, false), nullptr);
  mox_hash_entry *a = mox_hash_lookup(&table, key, true, true);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->string, key);  // a copy in the pool
  EXPECT_STREQ(a->string, "symbol");
  EXPECT_EQ(a->hash, mox_hash_string("symbol", nullptr));
  EXPECT_EQ(mox_hash_lookup(&table, "symbol", true, true), a);
  key[0] = 'S';
  EXPECT_EQ(mox_hash_lookup(&table, "symbol", false, false), a);

  const char *kept = "not-copied";
  // Without the copy flag the entry holds the caller's pointer, so the string has to outlive the
  // table; a literal does. The serial of 2 shows that neither the failed lookup nor the repeated
  // ones built an entry, given a serial_counter of 0 on entry to the test.
  mox_hash_entry *b = mox_hash_lookup(&table, kept, true, false);
  EXPECT_EQ(b->string, kept);
  EXPECT_EQ(reinterpret_cast<counted_entry *>(b)->serial, 2);

  // Hash 0 modulo 4051 is bucket 0, and a new entry goes to the head of its chain, so it can be
  // read directly from table[0].
  mox_hash_entry *empty = mox_hash_lookup(&table, "", true, true);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->hash, 0u);
  EXPECT_EQ(table.table[0], empty);
  mox_hash_table_free(&table);
  EXPECT_EQ(table.memory, nullptr);
}

TEST(HashTable, NewEntriesGoFirstInTheirBucket) {
  mox_hash_table table;
  // With one bucket all keys collide, and the chain shows the insertion order reversed: z, y, x.
  ASSERT_TRUE(mox_hash_table_init_n(&table, mox_hash_newfunc, 1));
  mox_hash_entry *x = mox_hash_lookup(&table, "x", true, false);
  mox_hash_entry *y = mox_hash_lookup(&table, "y", true, false);
  mox_hash_entry *z = mox_hash_lookup(&table, "z", true, false);
  EXPECT_EQ(table.table[0], z);
  EXPECT_EQ(z->next, y);
  EXPECT_EQ(y->next, x);
  EXPECT_EQ(x->next, nullptr);
  mox_hash_table_free(&table);
}

TEST(HashTable, FillsFarBeyondItsBucketCount) {
  // The bucket count never changes (traversal order is part of the contract); chains grow.
  mox_hash_table table;
  ASSERT_TRUE(mox_hash_table_init_n(&table, counted_newfunc, 31));
  serial_counter = 0;
  const int n = 20000;
  std::vector<mox_hash_entry *> made;
  for (int i = 0; i < n; i++) {
    std::string k = "sym" + std::to_string(i);
    made.push_back(mox_hash_lookup(&table, k.c_str(), true, true));
    ASSERT_NE(made.back(), nullptr);
  }
  EXPECT_EQ(table.size, 31u);
  for (int i = 0; i < n; i++) {
    std::string k = "sym" + std::to_string(i);
    ASSERT_EQ(mox_hash_lookup(&table, k.c_str(), false, false), made[i]) << k;
    EXPECT_EQ(made[i]->hash % 31, made[i]->hash % table.size);
  }
  int count = 0;
  mox_hash_traverse(
      &table, [](mox_hash_entry *, void *p) { return ++*static_cast<int *>(p), true; }, &count);
  EXPECT_EQ(count, n);
  mox_hash_table_free(&table);
}

TEST(HashTable, TraverseOrderAndStop) {
  mox_hash_table table;
  ASSERT_TRUE(mox_hash_table_init_n(&table, mox_hash_newfunc, 7));
  const char *keys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (const char *k : keys) mox_hash_lookup(&table, k, true, false);
  std::vector<const mox_hash_entry *> seen;
  mox_hash_traverse(
      &table,
      [](mox_hash_entry *e, void *p) {
        static_cast<std::vector<const mox_hash_entry *> *>(p)->push_back(e);
        return true;
      },
      &seen);
  ASSERT_EQ(seen.size(), 9u);
  std::vector<const mox_hash_entry *> expected;
  for (unsigned b = 0; b < 7; b++)
    for (const mox_hash_entry *e = table.table[b]; e; e = e->next) expected.push_back(e);
  EXPECT_EQ(seen, expected);
  for (size_t i = 1; i < seen.size(); i++)
    EXPECT_LE(seen[i - 1]->hash % 7, seen[i]->hash % 7);

  int visited = 0;
  // The callback yields 1 < 3, 2 < 3, then 3 < 3, so its third call returns false and must be the
  // last.
  mox_hash_traverse(
      &table, [](mox_hash_entry *, void *p) { return ++*static_cast<int *>(p) < 3; }, &visited);
  EXPECT_EQ(visited, 3);
  mox_hash_table_free(&table);
}

TEST(HashTable, Replace) {
  mox_hash_table table;
  ASSERT_TRUE(mox_hash_table_init_n(&table, mox_hash_newfunc, 1));
  mox_hash_entry *x = mox_hash_lookup(&table, "x", true, false);
  mox_hash_entry *y = mox_hash_lookup(&table, "y", true, false);
  mox_hash_entry *nx = static_cast<mox_hash_entry *>(mox_hash_allocate(&table, sizeof *nx));
  *nx = *x;
  mox_hash_replace(&table, x, nx);
  EXPECT_EQ(y->next, nx);
  EXPECT_EQ(mox_hash_lookup(&table, "x", false, false), nx);
  // A replacement that was not copied from the old entry still keeps the entries after it.
  mox_hash_entry *ny = static_cast<mox_hash_entry *>(mox_hash_allocate(&table, sizeof *ny));
  ny->string = "y";
  ny->hash = y->hash;
  // y is the head here, with nx behind it. This null has to be overwritten with y's own link, or
  // the lookup of x below would fail.
  ny->next = nullptr;
  mox_hash_replace(&table, y, ny);
  EXPECT_EQ(mox_hash_lookup(&table, "y", false, false), ny);
  EXPECT_EQ(mox_hash_lookup(&table, "x", false, false), nx);
  // This entry is not in the chain of bucket 5 % 1 = 0, so replacing it has to end the process.
  // The death test runs in a child, which leaves this table usable for the free below.
  mox_hash_entry stranger{};
  stranger.hash = 5;
  EXPECT_DEATH(mox_hash_replace(&table, &stranger, nx), "");
  mox_hash_table_free(&table);
}

}  // namespace
