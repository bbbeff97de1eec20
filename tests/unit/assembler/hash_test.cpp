// The assembler's open-addressing tables: growth, duplicates, deletion inside a probe
// chain, and the statistics lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "assembler/hash.h"
#include "printed.h"

namespace {

// prefix followed by i; built by appending, as gcc 12 at -O3 reports a false -Wrestrict
// for a literal + std::string.
std::string numbered(const char *prefix, int i) {
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

// Two distinct keys that start probing at the same slot of a 1024-slot table.
std::pair<std::string, std::string> colliding_keys() {
  std::vector<std::string> seen(1024);
  for (int i = 0;; ++i) {
    std::string k = numbered("k", i);
    unsigned slot = hash_start(hash_code(k.c_str(), 10), 10);
    if (!seen[slot].empty() && hash_code(seen[slot].c_str(), 10) != hash_code(k.c_str(), 10))
      return {seen[slot], k};
    seen[slot] = k;
  }
}

std::string statistics(hash_table *t, const char *name) {
  return printed([&](FILE *f) { hash_print_statistics(f, name, t); });
}

TEST(Hash, CodeFollowsTheSignedByteRule) {
  // h = c + (h >> (log - 3)) + 8h after h += c, with signed bytes and an arithmetic shift.
  EXPECT_EQ(hash_code("", 10), 0u);
  EXPECT_EQ(hash_code("a", 10), 97u + 0u + 8u * 97u);
  uint32_t h = static_cast<uint32_t>(-1);  // byte 0xff is -1
  h = static_cast<uint32_t>(-1) + static_cast<uint32_t>(static_cast<int32_t>(h) >> 7) + 8 * h;
  EXPECT_EQ(hash_code("\xff", 10), h);
}

TEST(Hash, GrowsOnceFor513Names) {
  hash_table *t = hash_new();
  EXPECT_EQ(t->size, 1024u);
  std::vector<std::string> names;
  for (int i = 0; i < 513; ++i) names.push_back(numbered("name", i));
  for (int i = 0; i < 512; ++i) ASSERT_EQ(hash_insert(t, names[i].c_str(), &names[i]), nullptr);
  EXPECT_EQ(t->size, 1024u);
  ASSERT_EQ(hash_insert(t, names[512].c_str(), &names[512]), nullptr);
  EXPECT_EQ(t->size, 2048u);
  EXPECT_EQ(t->sizelog, 11u);
  EXPECT_EQ(t->stat[HASH_STAT_USED], 513u);
  for (auto &n : names) {
    std::string copy = n;  // found by contents, not only by pointer
    EXPECT_EQ(hash_find(t, copy.c_str()), &n) << n;
  }
  hash_die(t);
}

TEST(Hash, DuplicateInsertKeepsTheValue) {
  hash_table *t = hash_new();
  int one = 1, two = 2;
  EXPECT_EQ(hash_insert(t, "x", &one), nullptr);
  EXPECT_STREQ(hash_insert(t, "x", &two), "exists");
  EXPECT_EQ(hash_find(t, "x"), &one);
  EXPECT_EQ(hash_jam(t, "x", &two), nullptr);
  EXPECT_EQ(hash_find(t, "x"), &two);
  EXPECT_EQ(hash_replace(t, "x", &one), &two);
  EXPECT_EQ(hash_replace(t, "y", &one), nullptr);
  EXPECT_EQ(hash_find(t, "y"), nullptr);
  hash_die(t);
}

TEST(Hash, DeleteKeepsLaterKeysOfTheProbeChain) {
  auto [a, b] = colliding_keys();
  hash_table *t = hash_new();
  int va = 1, vb = 2;
  ASSERT_EQ(hash_insert(t, a.c_str(), &va), nullptr);
  ASSERT_EQ(hash_insert(t, b.c_str(), &vb), nullptr);
  EXPECT_EQ(hash_delete(t, a.c_str()), &va);
  EXPECT_EQ(hash_find(t, a.c_str()), nullptr);
  EXPECT_EQ(hash_find(t, b.c_str()), &vb);
  EXPECT_STREQ(hash_insert(t, b.c_str(), &va), "exists");
  EXPECT_EQ(t->stat[HASH_STAT_USED], 1u);
  EXPECT_EQ(hash_delete(t, a.c_str()), nullptr);
  // The deleted slot is used again.
  ASSERT_EQ(hash_insert(t, a.c_str(), &va), nullptr);
  EXPECT_EQ(hash_find(t, a.c_str()), &va);
  EXPECT_EQ(t->deleted, 0u);
  hash_die(t);
}

TEST(Hash, ChurnOfDeletesNeverFillsTheTable) {
  hash_table *t = hash_new();
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back(numbered("churn", i));
  for (auto &n : names) {
    ASSERT_EQ(hash_insert(t, n.c_str(), &n), nullptr);
    ASSERT_EQ(hash_delete(t, n.c_str()), &n);
  }
  EXPECT_EQ(t->stat[HASH_STAT_USED], 0u);
  EXPECT_EQ(t->size, 1024u);
  EXPECT_EQ(hash_find(t, "absent"), nullptr);
  hash_die(t);
}

TEST(Hash, StatisticsLines) {
  auto [a, b] = colliding_keys();
  hash_table *t = hash_new();
  int v = 0;
  hash_insert(t, a.c_str(), &v);  // write, no step
  hash_insert(t, b.c_str(), &v);  // write, one step
  hash_find(t, b.c_str());        // read, one step
  hash_find(t, a.c_str());        // read, no step
  hash_delete(t, a.c_str());      // write, no step
  hash_find(t, b.c_str());        // read, one step over the deleted slot
  EXPECT_EQ(statistics(t, "pseudo-op table"),
            "pseudo-op table hash statistics:\n"
            "\t1/1024 slots used (0%)\n"
            "\taccesses:             3r +      3w =       6\n"
            "\tcollisions:           2r +      1w =       3\n"
            "\tstring compares:      0r +      0w =       0\n");
  EXPECT_EQ(statistics(nullptr, "x"), "");
  hash_die(t);
}

// Two distinct keys with the same hash code in a 1024-slot table.
std::pair<std::string, std::string> equal_code_keys() {
  std::vector<std::string> by_code(1u << 16);
  for (int i = 0;; ++i) {
    std::string k = numbered("e", i);
    uint32_t h = hash_code(k.c_str(), 10);
    std::string &seen = by_code[h & 0xffff];
    if (!seen.empty() && hash_code(seen.c_str(), 10) == h) return {seen, k};
    seen = k;
  }
}

TEST(Hash, EqualCodesCountStringCompares) {
  // Keys are looked up through copies, so only the code and the text can match them.
  auto [a, b] = equal_code_keys();
  hash_table *t = hash_new();
  int va = 1, vb = 2;
  ASSERT_EQ(hash_insert(t, a.c_str(), &va), nullptr);
  ASSERT_EQ(hash_insert(t, b.c_str(), &vb), nullptr);  // steps over a: one compare
  std::string a2 = a, b2 = b;
  EXPECT_EQ(hash_find(t, b2.c_str()), &vb);  // one compare, then the match
  EXPECT_EQ(hash_find(t, a2.c_str()), &va);  // matches at once
  std::string c = b + "x";
  EXPECT_EQ(hash_find(t, c.c_str()), nullptr);
  EXPECT_STREQ(hash_insert(t, b2.c_str(), &va), "exists");  // one compare
  std::string s = statistics(t, "t");
  EXPECT_NE(s.find("\tstring compares:      1r +      2w =       3\n"), std::string::npos) << s;
  // Growth moves both; they stay findable under the new codes.
  std::vector<std::string> more;
  for (int i = 0; i < 600; ++i) more.push_back(numbered("g", i));
  for (auto &n : more) ASSERT_EQ(hash_insert(t, n.c_str(), &n), nullptr);
  EXPECT_EQ(t->size, 2048u);
  EXPECT_EQ(hash_find(t, a2.c_str()), &va);
  EXPECT_EQ(hash_find(t, b2.c_str()), &vb);
  hash_die(t);
}

TEST(Hash, SequentialNamesDoNotCluster) {
  // Numbered names share long runs of nearby hash codes; started at the code's low bits
  // the probe averaged 70 steps a lookup at 600k of them. (Such names also share codes,
  // two or three a code, so a few steps remain.)
  for (const char *prefix : {"sym_", "L.local."}) {
    hash_table *t = hash_new();
    constexpr int count = 600000;
    std::vector<std::string> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    for (auto &n : names) ASSERT_EQ(hash_insert(t, n.c_str(), &n), nullptr);
    unsigned long before = t->stat[HASH_STAT_COLLIDE_READ];
    for (auto &n : names) ASSERT_EQ(hash_find(t, n.c_str()), &n);
    double per_lookup = double(t->stat[HASH_STAT_COLLIDE_READ] - before) / count;
    EXPECT_LT(per_lookup, 4.0) << prefix;
    // Inserts, the moves of every growth among them.
    EXPECT_LT(double(t->stat[HASH_STAT_COLLIDE_WRITE]) / double(t->stat[HASH_STAT_ACCESS_WRITE]),
              5.0)
        << prefix;
    hash_die(t);
  }
}

TEST(Hash, StartSlotIsInTheTable) {
  for (unsigned log : {1u, 10u, 20u, 31u})
    for (uint32_t h : {0u, 1u, 0x7fffffffu, 0xffffffffu, 0x12345678u})
      EXPECT_LT(hash_start(h, log), 1u << log) << log << " " << h;
}

TEST(Hash, StatisticsPercentIsRounded) {
  hash_table *t = hash_new();
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back(numbered("p", i));
  for (auto &n : names) hash_insert(t, n.c_str(), &n);  // 6/1024 = 0.59% -> 1%
  std::string s = statistics(t, "symbol table");
  EXPECT_NE(s.find("\t6/1024 slots used (1%)\n"), std::string::npos) << s;
  hash_die(t);
}

}  // namespace
