// String buffers: growable texts for macro definitions, arguments and expansions.
//
// A buffer's storage is a block of 2^exponent bytes behind a small header. Blocks are
// never handed back to the allocator: a killed buffer's block goes onto the free list of
// its exponent and the next buffer of that size reuses it, so expansion after expansion
// allocates nothing new.
#pragma once

#include <cstddef>

struct sb_element;

struct sb {
  char *ptr;           // the text (not NUL-terminated unless sb_terminate was called)
  size_t len;          // characters in use
  int pot;             // capacity is 2^pot bytes
  sb_element *item;    // the free-list block holding the text
};

// Capacity 32.
void sb_new(sb *s);
void sb_build(sb *s, int exponent);
// Puts the buffer's block on its free list; the buffer must be built again before use.
void sb_kill(sb *s);
void sb_reset(sb *s);
// Room for n more characters (the buffer moves to a larger block when needed).
void sb_check(sb *s, size_t n);
inline void sb_add_char(sb *s, int c) {
  sb_check(s, 1);
  s->ptr[s->len++] = static_cast<char>(c);
}
void sb_add_string(sb *s, const char *text);
void sb_add_buffer(sb *s, const char *text, size_t length);
void sb_add_sb(sb *s, const sb *from);
// Appends a NUL that is not counted and returns the text.
char *sb_terminate(sb *s);
// The index after blanks and tabs from idx.
size_t sb_skip_white(size_t idx, const sb *s);
// The index after blanks, one optional comma and blanks.
size_t sb_skip_comma(size_t idx, const sb *s);
