// Obstack chunk management: beginning, new chunks for a growing object, and
// freeing back to an earlier object. The per-byte operations are inline in
// the header.

#include "utility/obstack.h"

#include <cstdlib>

#include "utility/xmalloc.h"

namespace util {

namespace {

constexpr long default_chunk_size = 4072;

// The first object of a chunk starts right after the header, so the header
// must keep the chunk's own alignment.
static_assert(sizeof(_obstack_chunk) % alignof(std::max_align_t) == 0);

std::uintptr_t addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

// True when the chunk holds `obj`: above its start, not above its limit.
bool chunk_holds(const _obstack_chunk *c, const void *obj) {
  return addr(obj) > addr(c) && addr(obj) <= addr(c->limit);
}

}  // namespace

int _obstack_begin(obstack *h, long size, int alignment, obstack_chunk_fn chunkfun,
                   obstack_free_fn freefun) {
  if (alignment == 0) alignment = alignof(std::max_align_t);
  if (size == 0) size = default_chunk_size;
  if (size < static_cast<long>(sizeof(_obstack_chunk))) size = sizeof(_obstack_chunk);

  h->chunkfun = chunkfun;
  h->freefun = freefun;
  h->chunk_size = size;
  h->alignment_mask = alignment - 1;
  h->temp = 0;
  h->maybe_empty_object = 0;
  h->alloc_failed = 0;

  auto *chunk = static_cast<_obstack_chunk *>(chunkfun(static_cast<std::size_t>(size)));
  h->chunk = chunk;
  if (!chunk) {
    h->object_base = h->next_free = h->chunk_limit = nullptr;
    h->alloc_failed = 1;
    return 0;
  }
  h->next_free = h->object_base = _obstack_chunk_contents(chunk);
  h->chunk_limit = chunk->limit = reinterpret_cast<char *>(chunk) + size;
  chunk->prev = nullptr;
  return 1;
}

int obstack_init(obstack *h) { return _obstack_begin(h, 0, 0, xmalloc, std::free); }

int obstack_begin(obstack *h, long size) { return _obstack_begin(h, size, 0, xmalloc, std::free); }

void _obstack_newchunk(obstack *h, std::size_t length) {
  _obstack_chunk *old_chunk = h->chunk;
  std::size_t obj_size = static_cast<std::size_t>(h->next_free - h->object_base);

  // At least an eighth more than the object plus 100 bytes, so growing by
  // small pieces costs amortised constant time. A size that overflows asks
  // for everything, which the chunk function refuses in its own way.
  std::size_t new_size;
  if (__builtin_add_overflow(obj_size, length, &new_size) ||
      __builtin_add_overflow(new_size, obj_size / 8 + 100, &new_size))
    new_size = static_cast<std::size_t>(-1);
  if (new_size < static_cast<std::size_t>(h->chunk_size))
    new_size = static_cast<std::size_t>(h->chunk_size);

  auto *new_chunk = static_cast<_obstack_chunk *>(h->chunkfun(new_size));
  if (!new_chunk) {
    h->alloc_failed = 1;
    return;
  }
  h->alloc_failed = 0;
  h->chunk = new_chunk;
  new_chunk->prev = old_chunk;
  new_chunk->limit = h->chunk_limit = reinterpret_cast<char *>(new_chunk) + new_size;

  char *object_base = _obstack_chunk_contents(new_chunk);
  if (obj_size) std::memcpy(object_base, h->object_base, obj_size);

  // An object that was alone in the old chunk takes the chunk with it,
  // unless an empty object finished there may still be referenced.
  if (old_chunk && h->object_base == _obstack_chunk_contents(old_chunk) &&
      !h->maybe_empty_object) {
    new_chunk->prev = old_chunk->prev;
    h->freefun(old_chunk);
  }

  h->object_base = object_base;
  h->next_free = object_base + obj_size;
  h->maybe_empty_object = 0;
}

bool _obstack_allocated_p(obstack *h, const void *obj) {
  for (const _obstack_chunk *lp = h->chunk; lp; lp = lp->prev)
    if (chunk_holds(lp, obj)) return true;
  return false;
}

std::size_t _obstack_memory_used(obstack *h) {
  std::size_t n = 0;
  for (const _obstack_chunk *lp = h->chunk; lp; lp = lp->prev)
    n += static_cast<std::size_t>(lp->limit - reinterpret_cast<const char *>(lp));
  return n;
}

void obstack_free(obstack *h, void *obj) {
  _obstack_chunk *lp = h->chunk;
  while (lp && !chunk_holds(lp, obj)) {
    _obstack_chunk *plp = lp->prev;
    h->freefun(lp);
    lp = plp;
    // An empty object may now share its address with the next one.
    h->maybe_empty_object = 1;
  }
  if (lp) {
    h->object_base = h->next_free = static_cast<char *>(obj);
    h->chunk_limit = lp->limit;
    h->chunk = lp;
  } else if (obj) {
    std::abort();
  } else {
    // Everything is gone; the obstack must be begun again before use.
    h->chunk = nullptr;
    h->object_base = h->next_free = h->chunk_limit = nullptr;
  }
}

}  // namespace util
