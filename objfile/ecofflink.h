// ECOFF debugging tables as a whole: building an output's external symbols, writing a set
// of tables behind a symbolic header, merging the tables of many link inputs (sharing
// include-file descriptors, moving addresses by their section's displacement), and the
// address-to-line lookup with its per-handle cache.
#ifndef OBJFILE_ECOFFLINK_H
#define OBJFILE_ECOFFLINK_H

#include <cstdint>

#include "objfile/ecoff-debug.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox-target.h"
#include "objfile/libmox.h"

// One entry of the address-sorted file table of the line lookup.
struct ecoff_fdrtab_entry {
  mox_vma base_addr;
  ecoff_file_desc *fdr;
};

// Address-to-line cache of one handle (zeroed, in the handle's pool).
struct ecoff_line_cache {
  char *find_buffer;  // file and function texts handed out
  size_t find_buffer_size;
  unsigned fdrtab_len;
  ecoff_fdrtab_entry *fdrtab;
  bool fdrtab_made;
  mox_section *section;  // last answer: section and [start, stop) addresses
  mox_vma start;
  mox_vma stop;
  const char *filename;
  const char *functionname;
  unsigned line_num;
};

// Merge state of one link (C allocator); see ecofflink.cpp.
struct ecoff_debug_accumulator;

typedef bool (*ecoff_get_extr_fn)(mox_symbol *sym, ecoff_ext_sym *esym);
typedef void (*ecoff_set_index_fn)(mox_symbol *sym, int32_t index);

ecoff_debug_accumulator *mox_ecoff_debug_init(mox *output_mox, ecoff_debug_tables *output_debug,
                                              const ecoff_debug_swap_ops *output_swap,
                                              mox_link_info *info);
void mox_ecoff_debug_free(ecoff_debug_accumulator *handle, mox *output_mox,
                          ecoff_debug_tables *output_debug, const ecoff_debug_swap_ops *output_swap,
                          mox_link_info *info);
bool mox_ecoff_debug_accumulate(ecoff_debug_accumulator *handle, mox *output_mox,
                                ecoff_debug_tables *output_debug,
                                const ecoff_debug_swap_ops *output_swap, mox *input_mox,
                                ecoff_debug_tables *input_debug,
                                const ecoff_debug_swap_ops *input_swap, mox_link_info *info);
bool mox_ecoff_debug_accumulate_other(ecoff_debug_accumulator *handle, mox *output_mox,
                                      ecoff_debug_tables *output_debug,
                                      const ecoff_debug_swap_ops *output_swap, mox *input_mox,
                                      mox_link_info *info);
bool mox_ecoff_debug_externals(mox *abfd, ecoff_debug_tables *debug,
                               const ecoff_debug_swap_ops *swap, bool relocatable,
                               ecoff_get_extr_fn get_extr, ecoff_set_index_fn set_index);
bool mox_ecoff_debug_one_external(mox *abfd, ecoff_debug_tables *debug,
                                  const ecoff_debug_swap_ops *swap, const char *name,
                                  ecoff_ext_sym *esym);
bool mox_ecoff_write_debug(mox *abfd, ecoff_debug_tables *debug, const ecoff_debug_swap_ops *swap,
                           file_ptr where);
bool mox_ecoff_write_accumulated_debug(ecoff_debug_accumulator *handle, mox *abfd,
                                       ecoff_debug_tables *debug, const ecoff_debug_swap_ops *swap,
                                       mox_link_info *info, file_ptr where);

bool _mox_ecoff_locate_line(mox *abfd, mox_section *section, mox_vma offset,
                            ecoff_debug_tables *debug, const ecoff_debug_swap_ops *swap,
                            ecoff_line_cache *line_info, const char **filename_ptr,
                            const char **functionname_ptr, unsigned *retline_ptr);
bool _mox_ecoff_find_nearest_line(mox *abfd, mox_section *section, mox_symbol **symbols,
                                  mox_vma offset, const char **filename_ptr,
                                  const char **functionname_ptr, unsigned *retline_ptr);

#endif
