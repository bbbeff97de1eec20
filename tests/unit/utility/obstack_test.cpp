// Obstacks: growth across chunks, freeing back, alignment and failure.
// The chunk functions count live chunks so that releases are visible.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "utility/obstack.h"
#include "utility/xmalloc.h"

namespace {

// <cstdio> declares a global struct obstack, so name ours explicitly.
using util::_obstack_allocated_p;
using util::_obstack_begin;
using util::_obstack_chunk;
using util::_obstack_chunk_contents;
using util::obstack;
using util::obstack_chunk_fn;

std::set<void *> live_chunks;
int chunks_before_failure = -1;  // negative: never fail

void *counting_alloc(std::size_t n) {
  if (chunks_before_failure == 0) return nullptr;
  if (chunks_before_failure > 0) chunks_before_failure--;
  void *p = std::malloc(n);
  live_chunks.insert(p);
  return p;
}

void counting_free(void *p) {
  EXPECT_EQ(live_chunks.erase(p), 1u) << "freed a chunk that is not live";
  std::free(p);
}

class Obstack : public testing::Test {
 protected:
  void SetUp() override {
    live_chunks.clear();
    chunks_before_failure = -1;
    ASSERT_EQ(_obstack_begin(&ob, 0, 0, counting_alloc, counting_free), 1);
  }
  void TearDown() override {
    if (ob.chunk) obstack_free(&ob, nullptr);
    EXPECT_TRUE(live_chunks.empty());
  }
  char *first_content() { return _obstack_chunk_contents(ob.chunk); }
  obstack ob;
};

std::uintptr_t addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST_F(Obstack, Defaults) {
  EXPECT_EQ(obstack_chunk_size(&ob), 4072);
  EXPECT_EQ(obstack_alignment_mask(&ob), static_cast<int>(alignof(std::max_align_t)) - 1);
  EXPECT_EQ(obstack_base(&ob), first_content());
  EXPECT_EQ(obstack_room(&ob), 4072 - sizeof(_obstack_chunk));
  EXPECT_TRUE(obstack_empty_p(&ob));
  EXPECT_EQ(live_chunks.size(), 1u);
}

TEST_F(Obstack, ObjectGrownAloneMovesAndReleasesOldChunks) {
  // Byte by byte across many chunks; each old chunk held only this object.
  for (int i = 0; i < 20000; i++) obstack_1grow(&ob, static_cast<char>(i * 7));
  EXPECT_EQ(obstack_object_size(&ob), 20000u);
  EXPECT_EQ(live_chunks.size(), 1u);
  auto *p = static_cast<unsigned char *>(obstack_finish(&ob));
  for (int i = 0; i < 20000; i++) ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7)) << i;
  EXPECT_EQ(p, reinterpret_cast<unsigned char *>(first_content()));
}

TEST_F(Obstack, ObjectNotAloneKeepsOldChunk) {
  char *a = static_cast<char *>(obstack_copy0(&ob, "first", 5));
  std::string part1(3000, 'q'), part2(3000, 'r');
  obstack_grow(&ob, part1.data(), part1.size());  // still fits
  EXPECT_EQ(live_chunks.size(), 1u);
  obstack_grow(&ob, part2.data(), part2.size());
  EXPECT_EQ(live_chunks.size(), 2u);
  char *b = static_cast<char *>(obstack_finish(&ob));
  EXPECT_STREQ(a, "first");
  EXPECT_EQ(std::string(b, 6000), part1 + part2);
  // The new chunk holds the object, the addition, an eighth of the object
  // and 100 bytes, header included.
  EXPECT_EQ(ob.chunk_limit - b, 3000 + 3000 + 3000 / 8 + 100 - static_cast<long>(sizeof(_obstack_chunk)));
}

TEST_F(Obstack, NewChunkIsAtLeastChunkSize) {
  obstack_alloc(&ob, 4000);
  char *b = static_cast<char *>(obstack_alloc(&ob, 200));
  EXPECT_EQ(ob.chunk_limit - b, 4072 - static_cast<long>(sizeof(_obstack_chunk)));
}

TEST_F(Obstack, FinishedEmptyObjectPinsItsChunk) {
  void *empty = obstack_finish(&ob);
  EXPECT_EQ(empty, first_content());
  EXPECT_TRUE(ob.maybe_empty_object);
  // The next object starts at the same address and outgrows the chunk;
  // the chunk must survive because `empty` points into it.
  std::string big(5000, 'z');
  obstack_grow(&ob, big.data(), big.size());
  EXPECT_EQ(live_chunks.size(), 2u);
  EXPECT_FALSE(ob.maybe_empty_object);
  EXPECT_TRUE(_obstack_allocated_p(&ob, empty));
}

TEST_F(Obstack, FinishAlignsNextObject) {
  void *a = obstack_alloc(&ob, 3);
  void *b = obstack_alloc(&ob, 1);
  void *c = obstack_alloc(&ob, 0);
  EXPECT_EQ(addr(b) - addr(a), alignof(std::max_align_t));
  EXPECT_EQ(addr(c) % alignof(std::max_align_t), 0u);
  EXPECT_NE(b, c);
}

TEST_F(Obstack, FinishNeverPassesChunkLimit) {
  // A 4072-byte chunk ends off the alignment, so rounding up the end of an
  // object one byte short of the limit would leave the chunk.
  ASSERT_NE(addr(ob.chunk_limit) % alignof(std::max_align_t), 0u);
  obstack_blank(&ob, obstack_room(&ob) - 1);
  obstack_finish(&ob);
  EXPECT_EQ(obstack_next_free(&ob), ob.chunk_limit);
  EXPECT_EQ(obstack_base(&ob), ob.chunk_limit);
  EXPECT_EQ(obstack_room(&ob), 0u);
  // The next object goes to a new chunk; the full one stays.
  obstack_1grow(&ob, 'x');
  EXPECT_EQ(live_chunks.size(), 2u);
}

TEST_F(Obstack, FreeToEarlierObjectReleasesLaterChunks) {
  char *a = static_cast<char *>(obstack_copy0(&ob, "alpha", 5));
  char *b = static_cast<char *>(obstack_alloc(&ob, 3000));
  std::memset(b, 'b', 3000);
  char *c = static_cast<char *>(obstack_alloc(&ob, 3000));
  char *d = static_cast<char *>(obstack_alloc(&ob, 3000));
  (void)c;
  (void)d;
  ASSERT_EQ(live_chunks.size(), 3u);

  obstack_free(&ob, b);
  EXPECT_EQ(live_chunks.size(), 1u);
  EXPECT_EQ(obstack_base(&ob), b);
  EXPECT_EQ(obstack_next_free(&ob), b);
  EXPECT_STREQ(a, "alpha");
  EXPECT_TRUE(ob.maybe_empty_object);
  // Allocation resumes where b stood.
  EXPECT_EQ(obstack_alloc(&ob, 10), b);
}

TEST_F(Obstack, FreeToChunkLimitKeepsThatChunk) {
  obstack_alloc(&ob, 100);
  _obstack_chunk *first = ob.chunk;
  obstack_alloc(&ob, 6000);  // a second chunk
  ASSERT_EQ(live_chunks.size(), 2u);
  obstack_free(&ob, first->limit);
  EXPECT_EQ(live_chunks.size(), 1u);
  EXPECT_EQ(ob.chunk, first);
  EXPECT_EQ(obstack_base(&ob), first->limit);
  EXPECT_EQ(obstack_room(&ob), 0u);
}

TEST_F(Obstack, FreeToNullReleasesEverything) {
  obstack_alloc(&ob, 5000);
  obstack_alloc(&ob, 5000);
  obstack_free(&ob, nullptr);
  EXPECT_TRUE(live_chunks.empty());
  EXPECT_EQ(ob.chunk, nullptr);
}

TEST_F(Obstack, GrowHelpers) {
  obstack_grow(&ob, "ab", 2);
  obstack_1grow(&ob, 'c');
  obstack_grow0(&ob, "de", 2);
  EXPECT_EQ(obstack_object_size(&ob), 6u);
  EXPECT_STREQ(static_cast<char *>(obstack_finish(&ob)), "abcde");

  int x = 0;
  obstack_ptr_grow(&ob, &x);
  obstack_int_grow(&ob, 42);
  auto *raw = static_cast<char *>(obstack_finish(&ob));
  void *ptr;
  int v;
  std::memcpy(&ptr, raw, sizeof ptr);
  std::memcpy(&v, raw + sizeof ptr, sizeof v);
  EXPECT_EQ(ptr, &x);
  EXPECT_EQ(v, 42);

  EXPECT_TRUE(obstack_make_room(&ob, 10000));
  EXPECT_GE(obstack_room(&ob), 10000u);
  obstack_1grow_fast(&ob, 'k');
  obstack_blank_fast(&ob, 2);
  obstack_blank_fast(&ob, -2);
  EXPECT_EQ(obstack_object_size(&ob), 1u);
  EXPECT_EQ(*static_cast<char *>(obstack_finish(&ob)), 'k');
}

TEST_F(Obstack, NewRecordIsZeroed) {
  struct rec {
    int a;
    void *b;
    char c[24];
  };
  // Dirty memory first, then free back so obstack_new reuses it.
  void *mark = obstack_alloc(&ob, 256);
  std::memset(mark, 0xa5, 256);
  obstack_free(&ob, mark);
  rec *r = obstack_new<rec>(&ob);
  ASSERT_EQ(static_cast<void *>(r), mark);
  EXPECT_EQ(r->a, 0);
  EXPECT_EQ(r->b, nullptr);
  for (char ch : r->c) EXPECT_EQ(ch, 0);
}

TEST(ObstackFailure, ChunkFunctionFailure) {
  live_chunks.clear();
  chunks_before_failure = 0;
  obstack ob;
  EXPECT_EQ(_obstack_begin(&ob, 0, 0, counting_alloc, counting_free), 0);
  EXPECT_TRUE(ob.alloc_failed);

  chunks_before_failure = 1;
  ASSERT_EQ(_obstack_begin(&ob, 0, 0, counting_alloc, counting_free), 1);
  obstack_grow(&ob, "abc", 3);
  std::string big(8000, 'x');
  obstack_grow(&ob, big.data(), big.size());  // needs a chunk: refused
  EXPECT_TRUE(ob.alloc_failed);
  EXPECT_EQ(obstack_object_size(&ob), 3u);  // nothing added, object kept
  EXPECT_EQ(std::memcmp(obstack_base(&ob), "abc", 3), 0);
  EXPECT_EQ(obstack_finish(&ob), nullptr);
  EXPECT_EQ(obstack_alloc(&ob, 9000), nullptr);

  chunks_before_failure = -1;  // allocation works again
  EXPECT_NE(obstack_alloc(&ob, 9000), nullptr);
  EXPECT_FALSE(ob.alloc_failed);
  obstack_free(&ob, nullptr);
  EXPECT_TRUE(live_chunks.empty());
}

TEST(ObstackInit, UsesXmallocAndFree) {
  obstack ob;
  ASSERT_EQ(obstack_init(&ob), 1);
  EXPECT_EQ(ob.chunkfun, &xmalloc);
  obstack_free(&ob, nullptr);
  ASSERT_EQ(obstack_begin(&ob, 200), 1);
  EXPECT_EQ(obstack_chunk_size(&ob), 200);
  for (int i = 0; i < 1000; i++) obstack_1grow(&ob, 'a');
  EXPECT_EQ(obstack_object_size(&ob), 1000u);
  obstack_free(&ob, nullptr);
}

TEST(ObstackDeath, FreeToForeignAddressAborts) {
  obstack ob;
  ASSERT_EQ(obstack_init(&ob), 1);
  static char elsewhere[16];
  EXPECT_DEATH(obstack_free(&ob, elsewhere), "");
  obstack_free(&ob, nullptr);
}

}  // namespace
