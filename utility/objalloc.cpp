// Allocation pools. Small blocks come from OBJALLOC_CHUNK_SIZE chunks; a
// big request gets a chunk of its own that remembers where the current
// small chunk stood, so freeing back to it can resume there.

#include "utility/objalloc.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct objalloc_chunk {
  objalloc_chunk *next;  // next older chunk
  char *current_ptr;     // big-block chunk: the pool's pointer when it was made; else null
};

// The header keeps the contents aligned like the chunk itself.
constexpr unsigned long chunk_header_size =
    (sizeof(objalloc_chunk) + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
static_assert(OBJALLOC_CHUNK_SIZE > chunk_header_size + OBJALLOC_BIG_REQUEST);

char *contents(objalloc_chunk *c) { return reinterpret_cast<char *>(c) + chunk_header_size; }
std::uintptr_t addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

void start_small_chunk(objalloc *pool, objalloc_chunk *chunk) {
  chunk->next = static_cast<objalloc_chunk *>(pool->chunks);
  chunk->current_ptr = nullptr;
  pool->chunks = chunk;
  pool->current_ptr = contents(chunk);
  pool->current_space = static_cast<unsigned int>(OBJALLOC_CHUNK_SIZE - chunk_header_size);
}

}  // namespace

objalloc *objalloc_create(void) {
  auto *pool = static_cast<objalloc *>(std::malloc(sizeof(objalloc)));
  if (!pool) return nullptr;
  auto *chunk = static_cast<objalloc_chunk *>(std::malloc(OBJALLOC_CHUNK_SIZE));
  if (!chunk) {
    std::free(pool);
    return nullptr;
  }
  pool->chunks = nullptr;
  start_small_chunk(pool, chunk);
  return pool;
}

void *_objalloc_alloc(objalloc *pool, unsigned long length) {
  if (length == 0) length = 1;
  // Huge counts from bad input must fail, not wrap around.
  if (length > static_cast<unsigned long>(-1) - OBJALLOC_ALIGN - chunk_header_size)
    return nullptr;
  length = (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);

  if (length <= pool->current_space) {
    char *p = pool->current_ptr;
    pool->current_ptr += length;
    pool->current_space -= static_cast<unsigned int>(length);
    return p;
  }

  if (length >= OBJALLOC_BIG_REQUEST) {
    auto *chunk = static_cast<objalloc_chunk *>(std::malloc(chunk_header_size + length));
    if (!chunk) return nullptr;
    chunk->next = static_cast<objalloc_chunk *>(pool->chunks);
    chunk->current_ptr = pool->current_ptr;
    pool->chunks = chunk;
    return contents(chunk);
  }

  auto *chunk = static_cast<objalloc_chunk *>(std::malloc(OBJALLOC_CHUNK_SIZE));
  if (!chunk) return nullptr;
  start_small_chunk(pool, chunk);
  char *p = pool->current_ptr;
  pool->current_ptr += length;
  pool->current_space -= static_cast<unsigned int>(length);
  return p;
}

void objalloc_free(objalloc *pool) {
  auto *c = static_cast<objalloc_chunk *>(pool->chunks);
  while (c) {
    objalloc_chunk *next = c->next;
    std::free(c);
    c = next;
  }
  std::free(pool);
}

void objalloc_free_block(objalloc *pool, void *block) {
  char *b = static_cast<char *>(block);

  // Find the chunk holding the block, remembering the last small chunk
  // passed on the way (all chunks passed are newer).
  objalloc_chunk *p;
  objalloc_chunk *small = nullptr;
  for (p = static_cast<objalloc_chunk *>(pool->chunks); p; p = p->next) {
    if (!p->current_ptr) {
      if (addr(b) > addr(p) && addr(b) < addr(p) + OBJALLOC_CHUNK_SIZE) break;
      small = p;
    } else if (b == contents(p)) {
      break;
    }
  }
  if (!p) std::abort();

  if (!p->current_ptr) {
    // Every chunk through `small` is newer than the block. After it only
    // big chunks made while p was current follow, newest first, so their
    // saved pointers fall: those above the block came after it.
    objalloc_chunk *first = nullptr;
    objalloc_chunk *q = static_cast<objalloc_chunk *>(pool->chunks);
    while (q != p) {
      objalloc_chunk *next = q->next;
      if (small) {
        if (small == q) small = nullptr;
        std::free(q);
      } else if (addr(q->current_ptr) > addr(b)) {
        std::free(q);
      } else if (!first) {
        first = q;
      }
      q = next;
    }
    pool->chunks = first ? first : p;
    pool->current_ptr = b;
    pool->current_space = static_cast<unsigned int>(addr(p) + OBJALLOC_CHUNK_SIZE - addr(b));
  } else {
    // A big block: everything from the newest chunk through it goes, and
    // small allocation resumes where it stood when the block was made.
    char *current_ptr = p->current_ptr;
    objalloc_chunk *older = p->next;
    objalloc_chunk *q = static_cast<objalloc_chunk *>(pool->chunks);
    while (q != older) {
      objalloc_chunk *next = q->next;
      std::free(q);
      q = next;
    }
    pool->chunks = older;
    objalloc_chunk *s = older;
    while (s->current_ptr) s = s->next;
    pool->current_ptr = current_ptr;
    pool->current_space = static_cast<unsigned int>(addr(s) + OBJALLOC_CHUNK_SIZE - addr(current_ptr));
  }
}
