// Generic COFF services of the ECOFF vectors: object recognition from the file header,
// the optional (a.out) header and the section headers, the relocation pointer bound, and
// the native COFF symbol accessors (never answered: no vector has the COFF flavour).
#include "objfile/coffgen.h"

#include "objfile/libmox-internal.h"

#include <cstdlib>
#include <cstring>
#include <memory>

// Turns a candidate file into a handle with sections, in two stages. coff_object_p reads and
// checks the file header, reads the optional header if there is one, and passes both to
// coff_real_object_p. That function sets the handle's flags, symbol count, start address and
// private data, then reads the section headers as one block and builds a section from each. Its
// failures go through one exit that puts the saved handle fields back, so a rejected file does not
// leave half-built sections on the list.
bool make_a_section_from_file(mox *abfd, const ecoff_scnhdr *hdr, unsigned target_index) {
  // Long section names are off, so a name beginning with "/" is taken as it stands.
  char *name = static_cast<char *>(mox_alloc(abfd, sizeof hdr->s_name + 1));
  if (!name) return false;
  std::memcpy(name, hdr->s_name, sizeof hdr->s_name);
  // A name that fills the whole header field has no terminator of its own, hence the extra byte.
  name[sizeof hdr->s_name] = '\0';

  mox_section *sec = mox_make_section_anyway(abfd, name);
  if (!sec) return false;
  sec->vma = hdr->s_vaddr;
  sec->lma = hdr->s_paddr;
  sec->raw_size = hdr->s_size;
  sec->filepos = hdr->s_scnptr;
  sec->rel_filepos = hdr->s_relptr;
  sec->reloc_count = hdr->s_nreloc;
  sec->line_filepos = hdr->s_lnnoptr;
  sec->lineno_count = hdr->s_nlnno;
  sec->flags = ecoff_backend(abfd)->coff.styp_to_sec_flags(abfd, hdr, name);
  sec->target_index = int(target_index);
  if (sec->flags & SEC_SHARED_LIBRARY) sec->lineno_count = 0;
  // These flags must be added after the hook's result is assigned above, which would overwrite
  // them.
  if (hdr->s_nreloc != 0) sec->flags |= SEC_RELOC;
  if (hdr->s_scnptr != 0) sec->flags |= SEC_HAS_CONTENTS;
  return true;
}

const mox_target *coff_real_object_p(mox *abfd, unsigned nscns, const ecoff_filehdr *filehdr,
                                     const ecoff_aouthdr *aouthdr) {
  const ecoff_backend_table *be = ecoff_backend(abfd);
  uint32_t oflags = abfd->flags;
  mox_vma ostart = abfd->start_address;
  void *otdata = abfd->tdata;
  unsigned osymcount = abfd->symcount;
  mox_section *osections = abfd->sections;
  mox_section **otail = abfd->section_tail;
  unsigned ocount = abfd->section_count;

  // The relocation, line-number and local-symbol bits of the file header mean "stripped", so a
  // clear bit sets the handle's flag.
  if (!(filehdr->f_flags & F_RELFLG)) abfd->flags |= HAS_RELOC;
  if (filehdr->f_flags & F_EXEC) abfd->flags |= EXEC_P | D_PAGED;
  if (!(filehdr->f_flags & F_LNNO)) abfd->flags |= HAS_LINENO;
  if (!(filehdr->f_flags & F_LSYMS)) abfd->flags |= HAS_LOCALS;
  abfd->symcount = filehdr->f_nsyms;
  if (filehdr->f_nsyms != 0) abfd->flags |= HAS_SYMS;
  abfd->start_address = aouthdr ? aouthdr->entry : 0;

  void *tdata = be->coff.mkobject_hook(abfd, filehdr, aouthdr);
  // Declared before the first goto because C++ forbids jumping over an initialised variable.
  uint8_t *external = nullptr;
  if (!tdata) goto fail;
  abfd->tdata = tdata;

  if (nscns != 0) {
    size_t readsize = size_t(nscns) * be->coff.scnhsz;
    file_ptr where = be->coff.filhsz + filehdr->f_opthdr;
    file_ptr size = ecoff_file_size(abfd);
    // Checked before allocating, so a corrupt section count cannot ask for more than the file
    // holds. With where 76 and readsize 120 the size must be at least 196; subtracting where
    // avoids overflow in a sum. A negative size skips the test and leaves the read to fail.
    if (size >= 0 && (where > size || file_ptr(readsize) > size - where)) {
      mox_set_error(mox_error_wrong_format);
      goto fail;
    }
    external = static_cast<uint8_t *>(mox_alloc(abfd, readsize));
    if (!external) goto fail;
    if (mox_seek(abfd, where, SEEK_SET) != 0 || mox_read(external, 1, readsize, abfd) != readsize) {
      if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_wrong_format);
      goto fail;
    }
    for (unsigned i = 0; i < nscns; i++) {
      ecoff_scnhdr hdr;
      be->coff.swap_scnhdr_in(abfd, external + size_t(i) * be->coff.scnhsz, &hdr);
      // Target indexes start at 1, so the first header gives section 1.
      if (!make_a_section_from_file(abfd, &hdr, i + 1)) goto fail;
    }
  }

  if (!be->coff.set_arch_mach_hook(abfd, filehdr)) goto fail;
  return abfd->xvec;

fail:
  abfd->sections = osections;
  abfd->section_tail = otail;
  abfd->section_count = ocount;
  // Cuts off whatever this attempt appended after the old tail.
  if (otail) *otail = nullptr;
  if (tdata) mox_release(abfd, tdata);
  abfd->tdata = otdata;
  abfd->flags = oflags;
  abfd->start_address = ostart;
  abfd->symcount = osymcount;
  return nullptr;
}

const mox_target *coff_object_p(mox *abfd) {
  const ecoff_backend_table *be = ecoff_backend(abfd);
  uint8_t filehdr_bytes[ECOFF_FILHSZ];
  if (mox_read(filehdr_bytes, 1, be->coff.filhsz, abfd) != be->coff.filhsz) {
    // A short read means the file is not this format, but a real I/O error keeps its own code.
    if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  ecoff_filehdr filehdr;
  be->coff.swap_filehdr_in(abfd, filehdr_bytes, &filehdr);
  // Despite the hook's name, true means the header is acceptable.
  if (!be->coff.bad_format_hook(abfd, &filehdr)) {
    mox_set_error(mox_error_wrong_format);
    return nullptr;
  }

  ecoff_aouthdr aouthdr;
  bool have_aout = filehdr.f_opthdr != 0;
  if (have_aout) {
    // The buffer covers a full a.out header even when the file's is shorter.
    size_t len = filehdr.f_opthdr < be->coff.aoutsz ? be->coff.aoutsz : filehdr.f_opthdr;
    // Zero-filled, so fields beyond a short header read as 0: with 28 bytes in the file and aoutsz
    // 56, the last 28 stay zero.
    std::unique_ptr<uint8_t[]> opthdr(new (std::nothrow) uint8_t[len]());
    if (!opthdr) {
      mox_set_error(mox_error_no_memory);
      return nullptr;
    }
    if (mox_read(opthdr.get(), 1, filehdr.f_opthdr, abfd) != filehdr.f_opthdr) {
      if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_wrong_format);
      return nullptr;
    }
    be->coff.swap_aouthdr_in(abfd, opthdr.get(), &aouthdr);
  }
  return coff_real_object_p(abfd, filehdr.f_nscns, &filehdr, have_aout ? &aouthdr : nullptr);
}

long coff_get_reloc_upper_bound(mox *abfd, mox_section *section) {
  if (abfd->format != mox_object) {
    mox_set_error(mox_error_invalid_operation);
    return -1;
  }
  // One slot more than the count, so 3 relocations need 4 pointers and an empty section still
  // needs one.
  return long(section->reloc_count + 1) * long(sizeof(mox_reloc_entry *));
}

// No symbol of this system carries a native COFF entry.
bool mox_coff_get_syment(mox *, mox_symbol *, coff_internal_syment *) {
  mox_set_error(mox_error_invalid_operation);
  return false;
}

bool mox_coff_get_auxent(mox *, mox_symbol *, int, coff_internal_auxent *) {
  mox_set_error(mox_error_invalid_operation);
  return false;
}
