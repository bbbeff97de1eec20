// Allocation pools: small aligned blocks taken from chunks and freed all at
// once, or back to a given block together with everything allocated after it.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "utility/pool.h"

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
  return pool_place<T>(objalloc_alloc(pool, sizeof(T)));
}

// `count` zero-initialised records in one block (null on overflow).
template <class T>
T *objalloc_new_array(objalloc *pool, std::size_t count) {
  std::size_t bytes;
  if (!pool_array_bytes<T>(count, &bytes)) return nullptr;
  return pool_place_array<T>(objalloc_alloc(pool, bytes), count);
}
