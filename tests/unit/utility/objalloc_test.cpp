// Allocation pools: rounding, the big-block threshold, chunk changes and
// freeing back to a block.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "utility/objalloc.h"

namespace {

constexpr unsigned long align = OBJALLOC_ALIGN;
// Usable bytes of a small chunk: its size minus the two-pointer header.
constexpr unsigned long usable = OBJALLOC_CHUNK_SIZE - 2 * sizeof(void *);
// The largest request that still rounds below the big-block threshold.
constexpr unsigned long largest_small = OBJALLOC_BIG_REQUEST - align;

std::uintptr_t addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

class Objalloc : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(pool = objalloc_create(), nullptr); }
  void TearDown() override { objalloc_free(pool); }
  // Takes small blocks until fewer than `left` bytes remain.
  void use_up_to(unsigned long left) {
    while (pool->current_space >= left) ASSERT_NE(objalloc_alloc(pool, align), nullptr);
  }
  objalloc *pool = nullptr;
};

TEST_F(Objalloc, FreshPool) {
  EXPECT_EQ(pool->current_space, usable);
  EXPECT_EQ(addr(pool->current_ptr) % align, 0u);
}

TEST_F(Objalloc, LengthsRoundUp) {
  struct row {
    unsigned long length, taken;
  };
  const row rows[] = {{0, align}, {1, align}, {align, align}, {align + 1, 2 * align},
                      {100, 112}, {largest_small, largest_small}};
  for (const row &r : rows) {
    unsigned before = pool->current_space;
    char *p = static_cast<char *>(objalloc_alloc(pool, r.length));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(addr(p) % align, 0u);
    EXPECT_EQ(before - pool->current_space, r.taken) << r.length;
    EXPECT_EQ(pool->current_ptr, p + r.taken);
  }
}

TEST_F(Objalloc, SmallRequestStartsNewChunk) {
  use_up_to(largest_small);
  void *old_chunks = pool->chunks;
  char *p = static_cast<char *>(objalloc_alloc(pool, largest_small));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(pool->chunks, old_chunks);
  EXPECT_EQ(pool->current_space, usable - largest_small);
  EXPECT_EQ(pool->current_ptr, p + largest_small);
}

TEST_F(Objalloc, BigRequestGetsOwnChunk) {
  // Every length that rounds to the threshold or beyond, when it does not
  // fit, leaves the current small chunk alone.
  use_up_to(OBJALLOC_BIG_REQUEST);
  for (unsigned long length : {largest_small + 1, OBJALLOC_BIG_REQUEST, 5000ul, 100000ul}) {
    char *ptr = pool->current_ptr;
    unsigned space = pool->current_space;
    void *old_chunks = pool->chunks;
    char *p = static_cast<char *>(objalloc_alloc(pool, length));
    ASSERT_NE(p, nullptr) << length;
    std::memset(p, 0x5a, length);  // all of it is there
    EXPECT_EQ(addr(p) % align, 0u);
    EXPECT_EQ(pool->current_ptr, ptr) << length;
    EXPECT_EQ(pool->current_space, space) << length;
    EXPECT_NE(pool->chunks, old_chunks);
  }
}

TEST_F(Objalloc, BigRequestThatFitsComesFromCurrentChunk) {
  char *ptr = pool->current_ptr;
  EXPECT_EQ(objalloc_alloc(pool, 600), ptr);
  EXPECT_EQ(pool->current_space, usable - 608);
}

TEST_F(Objalloc, HugeRequestFails) {
  EXPECT_EQ(objalloc_alloc(pool, ULONG_MAX), nullptr);
  EXPECT_EQ(objalloc_alloc(pool, ULONG_MAX - 8), nullptr);
  EXPECT_EQ(objalloc_alloc(pool, 1ul << 62), nullptr);
  EXPECT_EQ(pool->current_space, usable);  // nothing changed
}

TEST_F(Objalloc, FreeBlockInCurrentChunk) {
  objalloc_alloc(pool, 40);
  void *b = objalloc_alloc(pool, 40);
  objalloc_alloc(pool, 200);
  objalloc_free_block(pool, b);
  EXPECT_EQ(objalloc_alloc(pool, 8), b);
}

TEST_F(Objalloc, FreeBlockInOlderSmallChunk) {
  void *first_chunk = pool->chunks;
  void *b = objalloc_alloc(pool, 32);
  unsigned space_at_b = pool->current_space + 32;
  use_up_to(1);  // fill the first chunk exactly
  objalloc_alloc(pool, 100);  // second small chunk
  objalloc_alloc(pool, 3000);
  objalloc_alloc(pool, 2000);  // third
  ASSERT_NE(pool->chunks, first_chunk);
  objalloc_free_block(pool, b);
  EXPECT_EQ(pool->chunks, first_chunk);
  EXPECT_EQ(pool->current_ptr, b);
  EXPECT_EQ(pool->current_space, space_at_b);
  EXPECT_EQ(objalloc_alloc(pool, 1), b);
}

TEST_F(Objalloc, FreeSmallBlockKeepsEarlierBigBlocks) {
  use_up_to(200);
  void *a = objalloc_alloc(pool, 16);
  void *big = objalloc_alloc(pool, 1000);  // made after a
  void *big_chunk = pool->chunks;
  void *c = objalloc_alloc(pool, 16);  // made after big
  void *big2 = objalloc_alloc(pool, 2000);
  (void)big2;
  std::memset(big, 1, 1000);

  // Freeing c releases only what came after it: big2.
  objalloc_free_block(pool, c);
  EXPECT_EQ(pool->chunks, big_chunk);
  EXPECT_EQ(pool->current_ptr, c);
  std::memset(big, 2, 1000);  // still ours

  // Freeing a releases big as well.
  objalloc_free_block(pool, a);
  EXPECT_NE(pool->chunks, big_chunk);
  EXPECT_EQ(pool->current_ptr, a);
  EXPECT_EQ(objalloc_alloc(pool, 16), a);
}

TEST_F(Objalloc, FreeBigBlockResumesSmallAllocation) {
  objalloc_alloc(pool, 64);
  use_up_to(600);
  void *chunks_before = pool->chunks;
  char *ptr_before = pool->current_ptr;
  unsigned space_before = pool->current_space;

  void *big = objalloc_alloc(pool, 700);  // own chunk
  objalloc_alloc(pool, 300);              // from the current chunk
  objalloc_alloc(pool, 400);              // new small chunk
  objalloc_alloc(pool, 9000);             // another big one
  ASSERT_NE(pool->chunks, chunks_before);

  objalloc_free_block(pool, big);
  EXPECT_EQ(pool->chunks, chunks_before);
  EXPECT_EQ(pool->current_ptr, ptr_before);
  EXPECT_EQ(pool->current_space, space_before);
  EXPECT_EQ(objalloc_alloc(pool, 16), ptr_before);
}

TEST_F(Objalloc, NewRecordIsZeroedAndAligned) {
  struct rec {
    long double x;
    int n;
    const char *name;
  };
  void *mark = objalloc_alloc(pool, 256);
  std::memset(mark, 0xee, 256);
  objalloc_free_block(pool, mark);
  objalloc_alloc(pool, 1);  // offset the next block
  rec *r = objalloc_new<rec>(pool);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(addr(r) % alignof(rec), 0u);
  EXPECT_EQ(r->x, 0.0L);
  EXPECT_EQ(r->n, 0);
  EXPECT_EQ(r->name, nullptr);

  int *v = objalloc_new_array<int>(pool, 300);
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 300; i++) ASSERT_EQ(v[i], 0);
  EXPECT_EQ(objalloc_new_array<int>(pool, SIZE_MAX / 2), nullptr);
}

TEST(ObjallocDeath, FreeToForeignBlockAborts) {
  objalloc *pool = objalloc_create();
  ASSERT_NE(pool, nullptr);
  static char elsewhere[16];
  EXPECT_DEATH(objalloc_free_block(pool, elsewhere), "");
  // A big chunk is held only at its first byte.
  auto *big = static_cast<char *>(objalloc_alloc(pool, 8000));
  EXPECT_DEATH(objalloc_free_block(pool, big + 16), "");
  objalloc_free(pool);
}

}  // namespace
