// Allocation pools: small aligned blocks taken from chunks and freed all at
// once, or back to a given block together with everything allocated after it.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

struct objalloc {
  char *current_ptr;           // next free byte of the current small chunk
  unsigned int current_space;  // bytes left there
  void *chunks;                // newest chunk
};

// Blocks are aligned for any record.
inline constexpr unsigned long OBJALLOC_ALIGN = alignof(std::max_align_t);
// Small chunks, header included.
inline constexpr unsigned long OBJALLOC_CHUNK_SIZE = 4064;
// A rounded request of this size or more gets a chunk of its own.
inline constexpr unsigned long OBJALLOC_BIG_REQUEST = 512;

// Null when the C allocator fails.
objalloc *objalloc_create(void);
// The slow path of objalloc_alloc; null when the C allocator fails.
void *_objalloc_alloc(objalloc *pool, unsigned long length);
// Frees every chunk and the pool record.
void objalloc_free(objalloc *pool);
// Frees `block` and everything allocated in the pool after it. A block the
// pool does not hold aborts.
void objalloc_free_block(objalloc *pool, void *block);

// Length 0 counts as 1; lengths round up to OBJALLOC_ALIGN.
inline void *objalloc_alloc(objalloc *pool, unsigned long length) {
  if (length == 0) length = 1;
  if (length <= pool->current_space) {
    unsigned long rounded = (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
    if (rounded <= pool->current_space) {
      char *p = pool->current_ptr;
      pool->current_ptr += rounded;
      pool->current_space -= static_cast<unsigned int>(rounded);
      return p;
    }
  }
  return _objalloc_alloc(pool, length);
}

// A zero-initialised record in the pool; pooled records are never
// destroyed, so they must be trivially destructible.
template <class T>
T *objalloc_new(objalloc *pool) {
  static_assert(std::is_trivially_destructible_v<T>, "pooled records are never destroyed");
  static_assert(alignof(T) <= OBJALLOC_ALIGN, "over-aligned record");
  void *p = objalloc_alloc(pool, sizeof(T));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof(T));
  return ::new (p) T{};
}

// `count` zero-initialised records in one block (null on overflow).
template <class T>
T *objalloc_new_array(objalloc *pool, std::size_t count) {
  static_assert(std::is_trivially_destructible_v<T>, "pooled records are never destroyed");
  static_assert(alignof(T) <= OBJALLOC_ALIGN, "over-aligned record");
  if (count > static_cast<std::size_t>(-1) / 2 / sizeof(T)) return nullptr;
  void *p = objalloc_alloc(pool, count * sizeof(T));
  if (!p) return nullptr;
  std::memset(p, 0, count * sizeof(T));
  T *first = static_cast<T *>(p);
  for (std::size_t i = 0; i < count; i++) ::new (first + i) T{};
  return first;
}
