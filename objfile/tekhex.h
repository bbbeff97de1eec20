// Tektronix extended hex: the "tekhex" vector.
//
// Data records may come in any order and with holes, so bytes live in a store of 8 KB
// chunks that remembers which bytes were given; section ranges and symbols travel in
// their own records.
#ifndef OBJFILE_TEKHEX_H
#define OBJFILE_TEKHEX_H

#include <cstdint>

#include "objfile/libmox-target.h"
#include "objfile/libmox.h"

constexpr mox_vma TEKHEX_CHUNK_SIZE = 8192;
constexpr mox_vma TEKHEX_CHUNK_MASK = TEKHEX_CHUNK_SIZE - 1;

struct tekhex_chunk {
  uint8_t chunk_data[TEKHEX_CHUNK_SIZE];
  uint8_t chunk_init[TEKHEX_CHUNK_SIZE];   // 1: the byte was given
  mox_vma vma;                             // a multiple of the chunk size
  tekhex_chunk *next;
};

struct tekhex_symbol {
  mox_symbol symbol;
  tekhex_symbol *prev;              // the symbol read before this one
};

// Name-to-section slot of the reader's section index.
struct tekhex_section_slot {
  const char *name;
  mox_section *section;
};

struct tekhex_object_state {
  void *head;                       // a list head no operation fills
  int type;                         // record type word, 1
  tekhex_symbol *symbols;           // newest first
  tekhex_chunk *data;               // newest first
  // Open-addressing indexes in the handle's pool, so that lookups stay constant time
  // however many chunks and sections a file has.
  tekhex_chunk **chunk_table;
  unsigned chunk_table_size;        // a power of two
  unsigned chunk_count;
  tekhex_chunk *last_chunk;         // the chunk found last
  tekhex_section_slot *section_table;
  unsigned section_table_size;
  unsigned section_count;
};

const mox_target *tekhex_object_p(mox *abfd);
bool tekhex_mkobject(mox *abfd);
bool tekhex_get_section_contents(mox *abfd, mox_section *section, void *location,
                                 file_ptr offset, mox_size_type count);
bool tekhex_set_section_contents(mox *abfd, mox_section *section, const void *location,
                                 file_ptr offset, mox_size_type count);
bool tekhex_write_object_contents(mox *abfd);
long tekhex_get_symtab_upper_bound(mox *abfd);
long tekhex_get_symtab(mox *abfd, mox_symbol **alocation);
mox_symbol *tekhex_make_empty_symbol(mox *abfd);
void tekhex_get_symbol_info(mox *abfd, mox_symbol *symbol, symbol_info *ret);
void tekhex_print_symbol(mox *abfd, FILE *stream, mox_symbol *symbol,
                         mox_print_symbol_type how);
bool tekhex_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine);
int tekhex_sizeof_headers(mox *abfd, bool relocatable);

#endif
