// Obstacks: a stack of objects in a chain of chunks. An object is grown at
// the top a byte or a block at a time, finished, and later freed back
// together with everything allocated after it.
//
// Pointers into a growing object move until the object is finished: take
// obstack_base only after the last grow, or after obstack_finish.
//
// In namespace util because the C library exports the same names; never
// include <obstack.h> together with this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "utility/pool.h"

namespace util {

// Chunk header; the contents follow it directly.
struct _obstack_chunk {
  char *limit;            // end of this chunk
  _obstack_chunk *prev;   // next older chunk
};

inline char *_obstack_chunk_contents(_obstack_chunk *c) {
  return reinterpret_cast<char *>(c) + sizeof(_obstack_chunk);
}

using obstack_chunk_fn = void *(*)(std::size_t);
using obstack_free_fn = void (*)(void *);

struct obstack {
  long chunk_size;           // size of an ordinary chunk, header included
  _obstack_chunk *chunk;     // newest chunk
  char *object_base;         // start of the object being grown
  char *next_free;           // first byte after the object being grown
  char *chunk_limit;         // end of the current chunk
  std::ptrdiff_t temp;       // scratch for the inline operations
  int alignment_mask;        // alignment minus 1
  obstack_chunk_fn chunkfun;
  obstack_free_fn freefun;
  unsigned maybe_empty_object : 1;  // a finished empty object may share the next one's address
  unsigned alloc_failed : 1;        // the last chunk allocation failed
};

// Size 0 means the default chunk size (4072), alignment 0 means
// alignof(std::max_align_t). Returns 1, or 0 with alloc_failed set.
int _obstack_begin(obstack *h, long size, int alignment,
                   obstack_chunk_fn chunkfun, obstack_free_fn freefun);
// Makes room for `length` more bytes of the growing object, moving it.
void _obstack_newchunk(obstack *h, std::size_t length);
// Frees `obj` and everything allocated after it; null frees everything
// (the obstack must be begun again). Any other foreign address aborts.
void obstack_free(obstack *h, void *obj);
// True when `obj` lies in one of the chunks.
bool _obstack_allocated_p(obstack *h, const void *obj);
// Bytes held in chunks.
std::size_t _obstack_memory_used(obstack *h);

// Begin with xmalloc and free as the chunk functions.
int obstack_init(obstack *h);
int obstack_begin(obstack *h, long size);
inline int obstack_specify_allocation(obstack *h, long size, int alignment,
                                      obstack_chunk_fn chunkfun, obstack_free_fn freefun) {
  return _obstack_begin(h, size, alignment, chunkfun, freefun);
}

inline void *obstack_base(obstack *h) { return h->object_base; }
inline void *obstack_next_free(obstack *h) { return h->next_free; }
inline std::size_t obstack_object_size(obstack *h) {
  return static_cast<std::size_t>(h->next_free - h->object_base);
}
inline std::size_t obstack_room(obstack *h) {
  return static_cast<std::size_t>(h->chunk_limit - h->next_free);
}
inline int obstack_alignment_mask(obstack *h) { return h->alignment_mask; }
inline long obstack_chunk_size(obstack *h) { return h->chunk_size; }
inline bool obstack_empty_p(obstack *h) {
  if (!h->chunk) return true;  // freed to null
  return h->chunk->prev == nullptr &&
         h->next_free == _obstack_chunk_contents(h->chunk);
}

// Ensures room for `length` more bytes without adding them.
inline bool obstack_make_room(obstack *h, std::size_t length) {
  if (obstack_room(h) < length) {
    _obstack_newchunk(h, length);
    if (h->alloc_failed) return false;
  }
  return true;
}

// The _fast forms assume the room is there.
inline void obstack_1grow_fast(obstack *h, char c) { *h->next_free++ = c; }
inline void obstack_blank_fast(obstack *h, std::ptrdiff_t length) { h->next_free += length; }

inline void obstack_grow(obstack *h, const void *data, std::size_t length) {
  if (!obstack_make_room(h, length)) return;
  if (length) std::memcpy(h->next_free, data, length);
  h->next_free += length;
}
// Grows by the bytes and a terminating zero.
inline void obstack_grow0(obstack *h, const void *data, std::size_t length) {
  if (!obstack_make_room(h, length + 1)) return;
  if (length) std::memcpy(h->next_free, data, length);
  h->next_free += length;
  *h->next_free++ = 0;
}
inline void obstack_1grow(obstack *h, char c) {
  if (!obstack_make_room(h, 1)) return;
  *h->next_free++ = c;
}
inline void obstack_ptr_grow(obstack *h, const void *p) { obstack_grow(h, &p, sizeof p); }
inline void obstack_int_grow(obstack *h, int v) { obstack_grow(h, &v, sizeof v); }
// Adds `length` uninitialised bytes.
inline void obstack_blank(obstack *h, std::size_t length) {
  if (!obstack_make_room(h, length)) return;
  h->next_free += length;
}

// Closes the growing object and returns its start (null after a failed
// chunk allocation). The next object starts at the next aligned address.
inline void *obstack_finish(obstack *h) {
  if (h->alloc_failed) return nullptr;
  if (h->next_free == h->object_base) h->maybe_empty_object = 1;
  char *value = h->object_base;
  std::uintptr_t mask = static_cast<std::uintptr_t>(h->alignment_mask);
  std::uintptr_t next = (reinterpret_cast<std::uintptr_t>(h->next_free) + mask) & ~mask;
  if (next > reinterpret_cast<std::uintptr_t>(h->chunk_limit))
    next = reinterpret_cast<std::uintptr_t>(h->chunk_limit);
  h->next_free = h->object_base = h->next_free + (next - reinterpret_cast<std::uintptr_t>(h->next_free));
  return value;
}

inline void *obstack_alloc(obstack *h, std::size_t length) {
  obstack_blank(h, length);
  return obstack_finish(h);
}
inline void *obstack_copy(obstack *h, const void *data, std::size_t length) {
  obstack_grow(h, data, length);
  return obstack_finish(h);
}
inline void *obstack_copy0(obstack *h, const void *data, std::size_t length) {
  obstack_grow0(h, data, length);
  return obstack_finish(h);
}

// A zero-initialised record of its own; records in obstacks are never
// destroyed, so they must be trivially destructible. Needs no object
// growing and an alignment of at least alignof(T).
template <class T>
T *obstack_new(obstack *h) {
  return pool_place<T>(obstack_alloc(h, sizeof(T)));
}

}  // namespace util
