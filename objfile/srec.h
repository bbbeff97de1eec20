// Motorola S-records: the "srec" and "symbolsrec" vectors.
//
// Reading makes one section per run of contiguous data records and keeps the records in
// the file; section bytes are decoded on first use. Writing collects the bytes given to
// it as chunks and writes them sorted by address at close. The chunk list, the block
// reader and the output buffer here are shared with the Intel hex and Tektronix back ends.
#ifndef OBJFILE_SREC_H
#define OBJFILE_SREC_H

#include <cstddef>
#include <cstdint>

#include "objfile/libmox.h"

// One piece of output bytes, kept until the file is written.
struct srec_data_chunk {
  srec_data_chunk *next;
  uint8_t *data;                    // a copy in the handle's pool
  mox_vma where;                    // load address of the first byte
  mox_size_type size;
  int64_t order;                    // rank among chunks at the same address
};

// Chunks in the order they are written: by address; among equal addresses a chunk that
// came while its address was the highest goes after those already there, any other
// before them. Arrivals are appended and the list is sorted once, when it is written.
struct srec_chunk_list {
  srec_data_chunk *head;
  srec_data_chunk *tail;
  mox_vma highest;                  // highest chunk address so far
  int64_t arrivals;
  bool sorted;
};

struct srec_symbol_item {
  srec_symbol_item *next;
  const char *name;
  mox_vma value;
};

struct srec_object_state {
  srec_chunk_list chunks;
  int type;                         // data record type of the output: 1, 2 or 3
  srec_symbol_item *symbols;
  srec_symbol_item *symtail;
  mox_symbol *csymbols;             // canonical symbols, built on first request
};

// Adds a copy of COUNT bytes at WHERE; false when memory runs out.
bool srec_add_chunk(mox *abfd, srec_chunk_list *list, mox_vma where, const void *data,
                    mox_size_type count);
// The chunks in writing order.
srec_data_chunk *srec_sorted_chunks(srec_chunk_list *list);

// Block reader over a handle: one mox_read per block, bytes handed out one by one.
// Blocks start at FIRST_BLOCK bytes and double, so that decoding one small section
// of a large file reads little more than the section's records.
constexpr int SREC_EOF = -1;
constexpr size_t SREC_READ_BLOCK = 32768;
struct srec_reader {
  mox *abfd;
  file_ptr base;                    // file position of buf[0]
  size_t pos;
  size_t len;
  size_t block;                     // bytes the next fill asks for
  bool at_eof;
  bool error_seen;                  // a read failed with a system-call error
  uint8_t buf[SREC_READ_BLOCK];
};

// Seeks to POSITION and starts reading there; false when the seek fails.
bool srec_reader_start(srec_reader *r, mox *abfd, file_ptr position,
                       size_t first_block = SREC_READ_BLOCK);
int srec_reader_fill(srec_reader *r);
inline int srec_reader_get(srec_reader *r) {
  return r->pos < r->len ? r->buf[r->pos++] : srec_reader_fill(r);
}
// File position of the byte the next get returns.
inline file_ptr srec_reader_tell(const srec_reader *r) {
  return r->base + static_cast<file_ptr>(r->pos);
}
// Sets "File truncated" unless a read error was seen, which keeps its system-call error.
void srec_reader_truncated(const srec_reader *r);

// Output buffer over a handle, flushed with mox_write in large blocks.
struct srec_writer {
  mox *abfd;
  size_t len;
  bool failed;
  char buf[32768];
};

void srec_writer_start(srec_writer *w, mox *abfd);
void srec_writer_put(srec_writer *w, const char *text, size_t n);
// Writes what is left; false when any write fell short.
bool srec_writer_finish(srec_writer *w);

// Text of a character for the bad-character messages: itself when printable, else a
// backslash and three octal digits.
void srec_char_text(int c, char out[8]);

const mox_target *srec_object_p(mox *abfd);
const mox_target *symbolsrec_object_p(mox *abfd);
bool srec_mkobject(mox *abfd);
bool srec_get_section_contents(mox *abfd, mox_section *section, void *location,
                               file_ptr offset, mox_size_type count);
bool srec_set_section_contents(mox *abfd, mox_section *section, const void *location,
                               file_ptr offset, mox_size_type count);
bool srec_write_object_contents(mox *abfd);
bool symbolsrec_write_object_contents(mox *abfd);
bool srec_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine);
long srec_get_symtab_upper_bound(mox *abfd);
long srec_get_symtab(mox *abfd, mox_symbol **alocation);
mox_symbol *srec_make_empty_symbol(mox *abfd);
void srec_get_symbol_info(mox *abfd, mox_symbol *symbol, symbol_info *ret);
void srec_print_symbol(mox *abfd, FILE *stream, mox_symbol *symbol,
                       mox_print_symbol_type how);
int srec_sizeof_headers(mox *abfd, bool relocatable);

#endif
