// Motorola S-records: the "srec" and "symbolsrec" vectors.
//
// Reading makes one section per run of contiguous data records and keeps the records in
// the file; section bytes are decoded on first use. Writing collects the bytes given to
// it as chunks and writes them sorted by address at close. The chunk list, the block
// reader, the output buffer and the vectors' byte-order slots here are shared with the
// Intel hex, Tektronix and binary back ends.
#ifndef OBJFILE_SREC_H
#define OBJFILE_SREC_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "objfile/libmox-link.h"
#include "objfile/libmox-target.h"
#include "objfile/libmox.h"

// The byte-order slots of every download-format vector: big-endian, data then headers.
// A list of designators, as a designated initializer cannot take slots from a constant.
#define SREC_BIG_ENDIAN_SLOTS                     \
  .mox_getx64 = mox_getb64,                       \
  .mox_getx_signed_64 = mox_getb_signed_64,       \
  .mox_putx64 = mox_putb64,                       \
  .mox_getx32 = mox_getb32,                       \
  .mox_getx_signed_32 = mox_getb_signed_32,       \
  .mox_putx32 = mox_putb32,                       \
  .mox_getx16 = mox_getb16,                       \
  .mox_getx_signed_16 = mox_getb_signed_16,       \
  .mox_putx16 = mox_putb16,                       \
  .mox_h_getx64 = mox_getb64,                     \
  .mox_h_getx_signed_64 = mox_getb_signed_64,     \
  .mox_h_putx64 = mox_putb64,                     \
  .mox_h_getx32 = mox_getb32,                     \
  .mox_h_getx_signed_32 = mox_getb_signed_32,     \
  .mox_h_putx32 = mox_putb32,                     \
  .mox_h_getx16 = mox_getb16,                     \
  .mox_h_getx_signed_16 = mox_getb_signed_16,     \
  .mox_h_putx16 = mox_putb16

// What every download-format vector shares: no archives of their own format beyond the
// generic ones, no core files, no relocations, generic symbols and linking. The slots
// that are a format's own are left null here, so a vector built from the base that
// forgets one fails its mox_target_complete check; each vector patches them (and any
// other slot it answers differently).
inline constexpr mox_target download_vector_base = {
    .name = nullptr,
    .flavour = mox_target_unknown_flavour,
    .byteorder = MOX_ENDIAN_UNKNOWN,
    .header_byteorder = MOX_ENDIAN_UNKNOWN,
    .object_flags = NO_FLAGS,
    .section_flags = SEC_NO_FLAGS,
    .symbol_leading_char = 0,
    .ar_pad_char = ' ',
    .ar_max_namelen = 16,
    .spare_zero = 0,
    SREC_BIG_ENDIAN_SLOTS,
    ._mox_check_format = {_mox_dummy_target, nullptr, _mox_dummy_target, _mox_dummy_target},
    ._mox_set_format = {mox_false, nullptr, _mox_generic_mkarchive, mox_false},
    ._mox_write_contents = {mox_false, nullptr, _mox_write_archive_contents, mox_false},
    ._close_and_cleanup = mox_true,
    ._mox_free_cached_info = mox_true,
    ._new_section_hook = mox_true,
    ._mox_get_section_contents = nullptr,
    ._mox_get_section_contents_in_window = _mox_generic_get_section_contents_in_window,
    ._mox_copy_private_mox_data = mox_true,
    ._mox_merge_private_mox_data = mox_true,
    ._mox_copy_private_section_data = mox_true,
    ._mox_private_spare_1 = mox_true,
    ._mox_private_spare_2 = mox_true,
    ._mox_print_private_mox_data = mox_true,
    ._core_file_failing_command = _mox_nocore_core_file_failing_command,
    ._core_file_failing_signal = _mox_nocore_core_file_failing_signal,
    ._core_file_matches_executable_p = _mox_nocore_core_file_matches_executable_p,
    ._mox_slurp_armap = mox_false,
    ._mox_slurp_extended_name_table = mox_false,
    ._mox_construct_extended_name_table = mox_false,
    ._mox_truncate_arname = mox_void,
    .write_armap = mox_false,
    ._mox_read_ar_hdr_fn = mox_nullvoidptr,
    .openr_next_archived_file = mox_nullvoidptr,
    ._mox_get_elt_at_index = mox_nullvoidptr,
    ._mox_stat_arch_elt = mox_generic_stat_arch_elt,
    ._mox_update_armap_timestamp = mox_false,
    ._mox_get_symtab_upper_bound = nullptr,
    ._mox_get_symtab = nullptr,
    ._mox_make_empty_symbol = nullptr,
    ._mox_print_symbol = nullptr,
    ._mox_get_symbol_info = nullptr,
    ._mox_is_local_label_name = mox_generic_is_local_label_name,
    ._get_lineno = mox_nullvoidptr,
    ._mox_find_nearest_line = mox_false,
    ._mox_make_debug_symbol = mox_nullvoidptr,
    ._read_minisymbols = _mox_generic_read_minisymbols,
    ._minisymbol_to_symbol = _mox_generic_minisymbol_to_symbol,
    ._get_reloc_upper_bound = mox_0l,
    ._mox_canonicalize_reloc = mox_0l,
    .reloc_type_lookup = mox_nullvoidptr,
    ._mox_set_arch_mach = nullptr,
    ._mox_set_section_contents = nullptr,
    ._mox_sizeof_headers = nullptr,
    ._mox_get_relocated_section_contents = mox_generic_get_relocated_section_contents,
    ._mox_relax_section = mox_generic_relax_section,
    ._mox_link_hash_table_create = _mox_generic_link_hash_table_create,
    ._mox_link_add_symbols = _mox_generic_link_add_symbols,
    ._mox_final_link = _mox_generic_final_link,
    ._mox_link_split_section = _mox_generic_link_split_section,
    ._mox_get_dynamic_symtab_upper_bound = _mox_n1,
    ._mox_canonicalize_dynamic_symtab = _mox_n1,
    ._mox_get_dynamic_reloc_upper_bound = _mox_n1,
    ._mox_canonicalize_dynamic_reloc = _mox_n1,
    .backend_data = nullptr,
};
static_assert(!mox_target_complete(download_vector_base), "the base leaves the format's own slots");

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
// A started reader on the heap (the buffer is large); null when memory runs out ("No
// memory") or the seek fails.
std::unique_ptr<srec_reader> srec_reader_open(mox *abfd, file_ptr position,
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
// At the end of a pass over the file: false with the system-call error when a read failed.
bool srec_reader_end(const srec_reader *r);

// Output buffer over a handle, flushed with mox_write in large blocks.
struct srec_writer {
  mox *abfd;
  size_t len;
  bool failed;
  char buf[32768];
};

void srec_writer_start(srec_writer *w, mox *abfd);
// A started writer on the heap; null with "No memory" when memory runs out.
std::unique_ptr<srec_writer> srec_writer_open(mox *abfd);
void srec_writer_put(srec_writer *w, const char *text, size_t n);
// Writes what is left; false when any write fell short.
bool srec_writer_finish(srec_writer *w);

inline constexpr char srec_hex_digits[] = "0123456789ABCDEF";

// Puts BYTE as two upper-case hex digits at P; returns the position after them.
inline char *srec_put_hex_byte(char *p, unsigned byte) {
  *p++ = srec_hex_digits[(byte >> 4) & 0xf];
  *p++ = srec_hex_digits[byte & 0xf];
  return p;
}

// Text of a character for the bad-character messages: itself when printable, else a
// backslash and three octal digits.
void srec_char_text(int c, char out[8]);

// Reports character C on line LINENO through FORMAT ("%s:%d: ... `%s' ..."), or the end of
// the file (SREC_EOF) as truncation.
void srec_bad_character(mox *abfd, unsigned lineno, int c, const srec_reader *r,
                        const char *format);

inline const char *srec_file_name(const mox *abfd) {
  return abfd->filename != nullptr ? abfd->filename : "";
}

// A loaded section ".secN" (N one past the sections so far) for a run of data records
// starting at file POSITION.
mox_section *srec_new_section(mox *abfd, mox_vma address, mox_size_type size,
                              file_ptr position);

// Section contents decoded on first request and kept in the handle's pool: DECODE fills
// a zeroed buffer of the section's size from its records.
typedef bool (*srec_decode_fn)(mox *abfd, mox_section *section, uint8_t *contents);
bool srec_cached_contents(mox *abfd, mox_section *section, void *location, file_ptr offset,
                          mox_size_type count, srec_decode_fn decode);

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
