// Intel hex: the "ihex" vector.
//
// Reading makes one section per run of contiguous data records, following segment and
// linear base records and checking every checksum; section bytes are decoded on first
// use. Writing collects chunks (the S-record chunk list) and writes them sorted at close.
#ifndef OBJFILE_IHEX_H
#define OBJFILE_IHEX_H

#include "objfile/libmox-target.h"
#include "objfile/libmox.h"
#include "objfile/srec.h"

struct ihex_object_state {
  srec_chunk_list chunks;           // output chunks
};

const mox_target *ihex_object_p(mox *abfd);
bool ihex_mkobject(mox *abfd);
bool ihex_get_section_contents(mox *abfd, mox_section *section, void *location,
                               file_ptr offset, mox_size_type count);
bool ihex_set_section_contents(mox *abfd, mox_section *section, const void *location,
                               file_ptr offset, mox_size_type count);
bool ihex_write_object_contents(mox *abfd);
bool ihex_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine);
mox_symbol *ihex_make_empty_symbol(mox *abfd);
int ihex_sizeof_headers(mox *abfd, bool relocatable);

#endif
