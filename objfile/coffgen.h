// Generic COFF services of the ECOFF vectors: recognising a COFF-family object from its
// file header, optional header and section headers; the size of a section's relocation
// pointer array; and the native COFF symbol accessors, which no vector of this system
// answers (none has the COFF flavour).
#ifndef OBJFILE_COFFGEN_H
#define OBJFILE_COFFGEN_H

#include "objfile/ecoff.h"
#include "objfile/libmox.h"

// Native COFF symbol entries (their fields are never filled in this system).
struct coff_internal_syment {
  const char *n_name;
  mox_vma n_value;
  int n_scnum;
  unsigned n_type;
  int n_sclass;
  int n_numaux;
};

union coff_internal_auxent {
  uint8_t raw[18];
};

const mox_target *coff_object_p(mox *abfd);
const mox_target *coff_real_object_p(mox *abfd, unsigned nscns, const ecoff_filehdr *filehdr,
                                     const ecoff_aouthdr *aouthdr);
bool make_a_section_from_file(mox *abfd, const ecoff_scnhdr *hdr, unsigned target_index);
long coff_get_reloc_upper_bound(mox *abfd, mox_section *section);
bool mox_coff_get_syment(mox *abfd, mox_symbol *symbol, coff_internal_syment *entry);
bool mox_coff_get_auxent(mox *abfd, mox_symbol *symbol, int index,
                         coff_internal_auxent *entry);

#endif
