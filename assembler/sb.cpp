// String buffers on per-size free lists.
#include "assembler/sb.h"

#include <cstdlib>
#include <cstring>

#include "utility/xmalloc.h"

// A block: the header, then 2^size bytes of text.
struct sb_element {
  // Meaningful only while the block is on a free list; a block taken off keeps its old link.
  sb_element *next;
  size_t size;
  alignas(alignof(std::max_align_t)) char data[];
};

namespace {

constexpr int max_exponent = 30;
constexpr int initial_exponent = 5;  // 32 bytes

struct sb_free_lists {
  sb_element *size[max_exponent + 1];
};
sb_free_lists free_list;

}  // namespace

void sb_build(sb *s, int exponent) {
  // Beyond 2^30 bytes the program stops, as it does for any exhausted allocation.
  if (exponent < 0 || exponent > max_exponent) std::abort();
  // The most recently killed block of this exponent is reused first, with its old text still in
  // it.
  sb_element *e = free_list.size[exponent];
  if (e == nullptr) {
    size_t bytes = size_t{1} << exponent;
    e = static_cast<sb_element *>(xmalloc(sizeof(sb_element) + bytes));
    e->next = nullptr;
    e->size = bytes;
  } else {
    free_list.size[exponent] = e->next;
  }
  s->ptr = e->data;
  s->len = 0;
  s->pot = exponent;
  s->item = e;
}

void sb_new(sb *s) { sb_build(s, initial_exponent); }

void sb_kill(sb *s) {
  // A second kill does nothing, so a block cannot enter its list twice this way.
  if (s->item == nullptr) return;
  s->item->next = free_list.size[s->pot];
  free_list.size[s->pot] = s->item;
  s->item = nullptr;
  s->ptr = nullptr;
  s->len = 0;
}

void sb_reset(sb *s) { s->len = 0; }

void sb_check(sb *s, size_t n) {
  // One byte more than asked stays free, for sb_terminate.
  size_t need = s->len + n + 1;
  // With 20 characters in 32 bytes, adding 11 needs exactly 32 and stays; adding 12 needs 33 and
  // moves to exponent 6.
  if (need <= (size_t{1} << s->pot)) return;
  int exponent = s->pot;
  while (exponent <= max_exponent && (size_t{1} << exponent) < need) ++exponent;
  sb grown;
  // An exponent of 31 means no block is large enough, and sb_build aborts. The old block is killed
  // only after the copy, and pointers into it go stale.
  sb_build(&grown, exponent);
  std::memcpy(grown.ptr, s->ptr, s->len);
  grown.len = s->len;
  sb_kill(s);
  *s = grown;
}

void sb_add_buffer(sb *s, const char *text, size_t length) {
  if (length == 0) return;
  sb_check(s, length);
  std::memcpy(s->ptr + s->len, text, length);
  s->len += length;
}

void sb_add_string(sb *s, const char *text) { sb_add_buffer(s, text, std::strlen(text)); }

void sb_add_sb(sb *s, const sb *from) { sb_add_buffer(s, from->ptr, from->len); }

char *sb_terminate(sb *s) {
  sb_check(s, 0);
  // The length stays unchanged, so the next append overwrites this NUL.
  s->ptr[s->len] = '\0';
  return s->ptr;
}

size_t sb_skip_white(size_t idx, const sb *s) {
  while (idx < s->len && (s->ptr[idx] == ' ' || s->ptr[idx] == '\t')) ++idx;
  return idx;
}

size_t sb_skip_comma(size_t idx, const sb *s) {
  idx = sb_skip_white(idx, s);
  // A second comma is left in place: from index 0, " , ,x" gives 3.
  if (idx < s->len && s->ptr[idx] == ',') ++idx;
  return sb_skip_white(idx, s);
}
