// Generic COFF services of the ECOFF vectors: recognising a COFF-family object from its
// file header, optional header and section headers; the size of a section's relocation
// pointer array; and the native COFF symbol accessors, which no vector of this system
// answers (none has the COFF flavour).
#ifndef OBJFILE_COFFGEN_H
#define OBJFILE_COFFGEN_H

#include "objfile/ecoff.h"
#include "objfile/libmox-target.h"
#include "objfile/libmox.h"

const mox_target *coff_object_p(mox *abfd);
const mox_target *coff_real_object_p(mox *abfd, unsigned nscns, const ecoff_filehdr *filehdr,
                                     const ecoff_aouthdr *aouthdr);
bool make_a_section_from_file(mox *abfd, const ecoff_scnhdr *hdr, unsigned target_index);
long coff_get_reloc_upper_bound(mox *abfd, mox_section *section);

#endif
