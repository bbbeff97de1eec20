// The ECOFF object container: private data, section flags both ways, section layout
// (D_PAGED executables keep file offsets congruent to addresses modulo the page size),
// writing an object, reading relocations, private-data copy, gp and register masks, and
// the ECOFF archive symbol map (a hash table of names with member positions).
//
// The debugging tables are read by ecoff-debug and written by ecofflink; the MIPS record
// layouts come from the back-end table (coff-mips).
#include "objfile/ecoff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "objfile/archive.h"
#include "objfile/ecofflink.h"

// ---------------------------------------------------------------------------------------
// Section numbers of local relocations

static const char *const reloc_section_names[NUM_RELOC_SECTIONS] = {
    nullptr, ".text", ".rdata", ".data",  ".sdata", ".sbss",  ".bss",  ".init",
    ".lit8", ".lit4", ".xdata", ".pdata", ".fini",  ".lita",  "*ABS*", ".rconst",
};

const char *ecoff_reloc_section_name(unsigned symndx) {
  return symndx < NUM_RELOC_SECTIONS ? reloc_section_names[symndx] : nullptr;
}

int ecoff_section_reloc_number(const char *name) {
  for (unsigned i = 1; i < NUM_RELOC_SECTIONS; i++)
    if (std::strcmp(name, reloc_section_names[i]) == 0) return int(i);
  return -1;
}

file_ptr ecoff_file_size(mox *abfd) {
  if (abfd->my_archive && abfd->arelt_data) return arelt_size(abfd);
  struct stat st;
  if (mox_stat(abfd, &st) != 0) return -1;
  return st.st_size;
}

// True when [pos, pos + len) lies inside the file (or its size is unknown).
static bool within_file(mox *abfd, uint64_t pos, uint64_t len) {
  file_ptr size = ecoff_file_size(abfd);
  if (size < 0) return true;
  return pos <= uint64_t(size) && len <= uint64_t(size) - pos;
}

static mox_vma round_up(mox_vma value, mox_vma align) {
  mox_vma r = (value + align - 1) & ~(align - 1);
  return r < value ? ~mox_vma(0) : r;  // overflow gives all ones
}

// ---------------------------------------------------------------------------------------
// Private data

bool _mox_ecoff_mkobject(mox *abfd) {
  ecoff_object_state *state = mox_zalloc_new<ecoff_object_state>(abfd);
  if (!state) return false;
  abfd->tdata = state;
  return true;
}

void *_mox_ecoff_mkobject_hook(mox *abfd, const ecoff_filehdr *filehdr,
                               const ecoff_aouthdr *aouthdr) {
  if (!_mox_ecoff_mkobject(abfd)) return nullptr;
  ecoff_object_state *ecoff = ecoff_data(abfd);
  ecoff->gp_size = 8;
  ecoff->sym_filepos = filehdr->f_symptr;
  if (aouthdr) {
    ecoff->text_start = aouthdr->text_start;
    ecoff->text_end = aouthdr->text_start + aouthdr->tsize;
    ecoff->gp = aouthdr->gp_value;
    ecoff->gprmask = aouthdr->gprmask;
    for (int i = 0; i < 4; i++) ecoff->cprmask[i] = aouthdr->cprmask[i];
    if (aouthdr->magic == ECOFF_AOUT_ZMAGIC)
      abfd->flags |= D_PAGED;
    else
      abfd->flags &= ~D_PAGED;
  }
  return ecoff;
}

bool _mox_ecoff_set_arch_mach_hook(mox *abfd, const ecoff_filehdr *filehdr) {
  mox_architecture arch;
  unsigned long mach;
  switch (filehdr->f_magic) {
    case MIPS_MAGIC_BIG2:
    case MIPS_MAGIC_LITTLE2:
      arch = mox_arch_mips, mach = mox_mach_mips4000;
      break;
    case MIPS_MAGIC_BIG:
    case MIPS_MAGIC_LITTLE:
    case MIPS_MAGIC_1:
      arch = mox_arch_mips, mach = mox_mach_mips3000;
      break;
    case MIPS_MAGIC_BIG3:
    case MIPS_MAGIC_LITTLE3:
      arch = mox_arch_mips, mach = mox_mach_mips6000;
      break;
    case ECOFF_MAGIC_ARCH25:
      arch = mox_architecture(ECOFF_ARCH_CODE_25), mach = 0;
      break;
    default:
      arch = mox_arch_unknown, mach = 0;
      break;
  }
  return mox_default_set_arch_mach(abfd, arch, mach);
}

// The magic a file for this architecture is written with; 0 when ECOFF cannot say it.
static unsigned ecoff_get_magic(mox *abfd) {
  bool big = mox_big_endian(abfd);
  switch (int(mox_get_arch(abfd))) {
    case mox_arch_mips:
      switch (mox_get_mach(abfd)) {
        case mox_mach_mips4000:
          return big ? MIPS_MAGIC_BIG2 : MIPS_MAGIC_LITTLE2;
        case mox_mach_mips6000:
          return big ? MIPS_MAGIC_BIG3 : MIPS_MAGIC_LITTLE3;
        default:
          return big ? MIPS_MAGIC_BIG : MIPS_MAGIC_LITTLE;
      }
    case ECOFF_ARCH_CODE_25:
      return ECOFF_MAGIC_ARCH25;
    default:
      return 0;
  }
}

bool _mox_ecoff_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine) {
  mox_default_set_arch_mach(abfd, arch, machine);
  return arch == ecoff_backend(abfd)->arch;
}

// ---------------------------------------------------------------------------------------
// Section flags

struct styp_name_row {
  const char *name;
  uint32_t styp;
};

static const styp_name_row styp_by_name[] = {
    {".text", STYP_TEXT},        {".data", STYP_DATA},       {".sdata", STYP_SDATA},
    {".rdata", STYP_RDATA},      {".lita", STYP_LITA},       {".lit8", STYP_LIT8},
    {".lit4", STYP_LIT4},        {".bss", STYP_BSS},         {".sbss", STYP_SBSS},
    {".init", STYP_ECOFF_INIT},  {".fini", STYP_ECOFF_FINI}, {".pdata", STYP_PDATA},
    {".xdata", STYP_XDATA},      {".lib", STYP_ECOFF_LIB},   {".got", STYP_GOT},
    {".hash", STYP_HASH},        {".dynamic", STYP_DYNAMIC}, {".liblist", STYP_LIBLIST},
    {".rel.dyn", STYP_RELDYN},   {".conflic", STYP_CONFLIC}, {".dynstr", STYP_DYNSTR},
    {".dynsym", STYP_DYNSYM},    {".comment", STYP_COMMENT}, {".rconst", STYP_RCONST},
};

uint32_t ecoff_sec_to_styp_flags(const char *name, uint32_t flags) {
  uint32_t styp = 0;
  bool found = false;
  for (const styp_name_row &row : styp_by_name) {
    if (std::strcmp(name, row.name) == 0) {
      styp = row.styp;
      found = true;
      break;
    }
  }
  if (found && styp == STYP_COMMENT) return styp;  // never-load is ignored for .comment
  if (!found) {
    if (flags & SEC_CODE)
      styp = STYP_TEXT;
    else if (flags & SEC_DATA)
      styp = STYP_DATA;
    else if (flags & SEC_READONLY)
      styp = STYP_RDATA;
    else if (!(flags & SEC_LOAD))
      styp = STYP_BSS;
  }
  if (flags & SEC_NEVER_LOAD) styp |= STYP_NOLOAD;
  return styp;
}

uint32_t _mox_ecoff_styp_to_sec_flags(mox *, const ecoff_scnhdr *hdr, const char *) {
  uint32_t styp = hdr->s_flags;
  bool noload = (styp & STYP_NOLOAD) != 0;
  uint32_t flags = 0;
  if ((styp & (STYP_ECOFF_INIT | STYP_ECOFF_FINI | STYP_LIBLIST | STYP_RELDYN | STYP_DYNAMIC |
               STYP_TEXT | STYP_DYNSYM | STYP_DYNSTR | STYP_HASH)) ||
      styp == STYP_CONFLIC) {
    flags = noload ? SEC_NEVER_LOAD | SEC_CODE | SEC_SHARED_LIBRARY
                   : SEC_ALLOC | SEC_LOAD | SEC_CODE;
  } else if ((styp & (STYP_DATA | STYP_RDATA | STYP_SDATA | STYP_GOT)) || styp == STYP_PDATA ||
             styp == STYP_XDATA || styp == STYP_RCONST) {
    flags = noload ? SEC_NEVER_LOAD | SEC_DATA | SEC_SHARED_LIBRARY
                   : SEC_ALLOC | SEC_LOAD | SEC_DATA;
    if ((styp & STYP_RDATA) || styp == STYP_PDATA || styp == STYP_RCONST) flags |= SEC_READONLY;
  } else if (styp & (STYP_BSS | STYP_SBSS)) {
    flags = SEC_ALLOC | (noload ? SEC_NEVER_LOAD : 0);
  } else if (styp == STYP_COMMENT) {
    flags = SEC_NEVER_LOAD;
  } else if (styp & (STYP_LITA | STYP_LIT8 | STYP_LIT4)) {
    flags = SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA | (noload ? SEC_NEVER_LOAD : 0);
  } else if (styp & STYP_ECOFF_LIB) {
    flags = SEC_SHARED_LIBRARY | (noload ? SEC_NEVER_LOAD : 0);
  } else {
    flags = SEC_ALLOC | SEC_LOAD | (noload ? SEC_NEVER_LOAD : 0);
  }
  return flags;
}

struct section_flag_row {
  const char *name;
  uint32_t flags;
};

static const section_flag_row new_section_flags[] = {
    {".text", SEC_ALLOC | SEC_LOAD | SEC_CODE},
    {".init", SEC_ALLOC | SEC_LOAD | SEC_CODE},
    {".fini", SEC_ALLOC | SEC_LOAD | SEC_CODE},
    {".data", SEC_ALLOC | SEC_LOAD | SEC_DATA},
    {".sdata", SEC_ALLOC | SEC_LOAD | SEC_DATA},
    {".rdata", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA},
    {".lit8", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA},
    {".lit4", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA},
    {".rconst", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA},
    {".pdata", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA},
    {".bss", SEC_ALLOC},
    {".sbss", SEC_ALLOC},
    {".lib", SEC_SHARED_LIBRARY},
};

bool _mox_ecoff_new_section_hook(mox *, mox_section *section) {
  section->alignment_power = 4;
  for (const section_flag_row &row : new_section_flags) {
    if (std::strcmp(section->name, row.name) == 0) {
      section->flags |= row.flags;
      break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Section contents

bool _mox_ecoff_get_section_contents(mox *abfd, mox_section *section, void *location,
                                     file_ptr offset, mox_size_type count) {
  // Bytes past the end of the file (or of an archive member, which the stream would
  // happily read from the next member) are a truncated file, as a short read is.
  if (count != 0 && offset >= 0 &&
      !within_file(abfd, uint64_t(section->filepos) + uint64_t(offset), count)) {
    mox_set_error(mox_error_file_truncated);
    return false;
  }
  return _mox_generic_get_section_contents(abfd, section, location, offset, count);
}

int _mox_ecoff_sizeof_headers(mox *abfd, bool) {
  uint64_t size = ECOFF_FILHSZ + ECOFF_AOUTSZ + uint64_t(ECOFF_SCNHSZ) * abfd->section_count;
  size = (size + 15) & ~uint64_t(15);
  return size > 0x7fffffff ? -1 : int(size);
}

// Whether the layout has been done: the first write of contents, or the writer, does it.
static bool ecoff_compute_section_file_positions(mox *abfd) {
  const ecoff_backend_table *be = ecoff_backend(abfd);
  ecoff_object_state *ecoff = ecoff_data(abfd);
  mox_vma round = be->round;
  mox_vma sofar = mox_vma(_mox_ecoff_sizeof_headers(abfd, false));
  // File positions are kept wide so that a layout past 4 GiB is refused, not wrapped onto
  // the headers.
  uint64_t file_sofar = sofar;
  auto round_file = [](uint64_t pos, uint64_t align) { return (pos + align - 1) & ~(align - 1); };

  std::vector<mox_section *> sorted;
  sorted.reserve(abfd->section_count);
  for (mox_section *s = abfd->sections; s; s = s->next) sorted.push_back(s);
  std::stable_sort(sorted.begin(), sorted.end(), [](const mox_section *a, const mox_section *b) {
    bool aa = (a->flags & SEC_ALLOC) != 0, ba = (b->flags & SEC_ALLOC) != 0;
    if (aa != ba) return aa;
    return a->vma < b->vma;
  });

  bool paged = (abfd->flags & D_PAGED) != 0;
  bool first_nonalloc = true;
  for (mox_section *current : sorted) {
    bool contents = (current->flags & SEC_HAS_CONTENTS) != 0;
    if (std::strcmp(current->name, ".pdata") == 0) current->line_filepos = current->raw_size / 8;

    // .lib sections and the first unallocated section of a paged file start on a page.
    if (std::strcmp(current->name, ".lib") == 0) {
      sofar = round_up(sofar, round);
      file_sofar = round_file(file_sofar, round);
    } else if (first_nonalloc && !(current->flags & SEC_ALLOC) && paged) {
      sofar = round_up(sofar, round);
      file_sofar = round_file(file_sofar, round);
      first_nonalloc = false;
    }

    mox_vma align = mox_vma(1) << (current->alignment_power < 31 ? current->alignment_power : 31);
    sofar = round_up(sofar, align);
    if (contents) file_sofar = round_file(file_sofar, align);

    // Paged files keep offsets and addresses congruent modulo the page size.
    if (paged && (current->flags & SEC_ALLOC)) {
      sofar += (current->vma - sofar) % round;
      if (contents) file_sofar += (current->vma - mox_vma(file_sofar)) % round;
    }

    if (current->flags & (SEC_LOAD | SEC_HAS_CONTENTS)) current->filepos = file_ptr(file_sofar);

    sofar += current->raw_size;
    if (contents) file_sofar += current->raw_size;

    // The section grows by its tail padding.
    mox_vma old_sofar = sofar;
    sofar = round_up(sofar, align);
    if (contents) file_sofar = round_file(file_sofar, align);
    current->raw_size += sofar - old_sofar;
  }

  if (file_sofar > 0xffffffff) {
    mox_set_error(mox_error_file_too_big);
    return false;
  }
  ecoff->reloc_filepos = uint32_t(file_sofar);
  abfd->output_has_begun = true;
  return true;
}

// Places every section's relocations after the contents and the symbolic header after
// them; returns the bytes of relocations, or -1.
static long ecoff_compute_reloc_file_positions(mox *abfd) {
  ecoff_object_state *ecoff = ecoff_data(abfd);
  const ecoff_backend_table *be = ecoff_backend(abfd);
  if (!abfd->output_has_begun && !ecoff_compute_section_file_positions(abfd)) return -1;

  uint64_t reloc_base = ecoff->reloc_filepos;
  uint64_t reloc_size = 0;
  for (mox_section *current = abfd->sections; current; current = current->next) {
    if (current->reloc_count == 0) {
      current->rel_filepos = 0;
    } else {
      uint64_t relsize = uint64_t(current->reloc_count) * be->external_reloc_size;
      current->rel_filepos = file_ptr(reloc_base);
      reloc_base += relsize;
      reloc_size += relsize;
    }
  }
  uint64_t sym_base = ecoff->reloc_filepos + reloc_size;
  if ((abfd->flags & EXEC_P) && (abfd->flags & D_PAGED))
    sym_base = (sym_base + be->round - 1) & ~uint64_t(be->round - 1);
  if (sym_base > 0xffffffff) {
    mox_set_error(mox_error_file_too_big);
    return -1;
  }
  ecoff->sym_filepos = uint32_t(sym_base);
  return long(reloc_size);
}

bool _mox_ecoff_set_section_contents(mox *abfd, mox_section *section, const void *location,
                                     file_ptr offset, mox_size_type count) {
  if (!abfd->output_has_begun && !ecoff_compute_section_file_positions(abfd)) return false;

  // A .lib section's load address counts its entries; each entry's first word is its
  // length in words.
  if (std::strcmp(section->name, ".lib") == 0 && count != 0) {
    const uint8_t *rec = static_cast<const uint8_t *>(location);
    size_t left = count;
    bool exact = false;
    while (left >= 4) {
      uint64_t len = uint64_t(mox_get_32(abfd, rec)) * 4;
      if (len == 0) break;  // would never advance
      ++section->lma;
      if (len > left) break;  // runs past the bytes written
      rec += len;
      left -= size_t(len);
      exact = left == 0;
    }
    MOX_ASSERT(exact);
  }

  if (count == 0) return true;
  if (!(section->flags & (SEC_LOAD | SEC_HAS_CONTENTS))) {
    mox_set_error(mox_error_no_contents);
    return false;
  }
  if (mox_seek(abfd, section->filepos + offset, SEEK_SET) != 0) return false;
  return mox_write(location, 1, count, abfd) == count;
}

// ---------------------------------------------------------------------------------------
// gp value, small-data limit and register masks

static bool ecoff_object_handle(mox *abfd) {
  if (mox_get_flavour(abfd) != mox_target_ecoff_flavour || abfd->format != mox_object ||
      !abfd->tdata) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  return true;
}

mox_vma mox_ecoff_get_gp_value(mox *abfd) {
  if (!ecoff_object_handle(abfd)) return 0;
  return ecoff_data(abfd)->gp;
}

bool mox_ecoff_set_gp_value(mox *abfd, mox_vma gp_value) {
  if (!ecoff_object_handle(abfd)) return false;
  ecoff_data(abfd)->gp = gp_value;
  return true;
}

bool mox_ecoff_set_regmasks(mox *abfd, uint32_t gprmask, uint32_t fprmask,
                            const uint32_t *cprmask) {
  if (!ecoff_object_handle(abfd)) return false;
  ecoff_object_state *ecoff = ecoff_data(abfd);
  ecoff->gprmask = gprmask;
  ecoff->fprmask = fprmask;
  if (cprmask)
    for (int i = 0; i < 4; i++) ecoff->cprmask[i] = cprmask[i];
  return true;
}

mox_vma _mox_ecoff_get_gp_size(mox *abfd) {
  return abfd->tdata ? mox_vma(ecoff_data(abfd)->gp_size) : 0;
}

void _mox_ecoff_set_gp_size(mox *abfd, mox_vma size) {
  if (abfd->tdata) ecoff_data(abfd)->gp_size = int32_t(size);
}

mox_vma _mox_ecoff_get_gp_value(mox *abfd) { return abfd->tdata ? ecoff_data(abfd)->gp : 0; }

void _mox_ecoff_set_gp_value(mox *abfd, mox_vma value) {
  if (abfd->tdata) ecoff_data(abfd)->gp = value;
}

// ---------------------------------------------------------------------------------------
// Private-data copy

static bool is_ecoff_symbol(const mox_symbol *sym) {
  return sym && sym->the_mox && mox_get_flavour(sym->the_mox) == mox_target_ecoff_flavour;
}

bool _mox_ecoff_mox_copy_private_mox_data(mox *ibfd, mox *obfd) {
  if (mox_get_flavour(ibfd) != mox_target_ecoff_flavour ||
      mox_get_flavour(obfd) != mox_target_ecoff_flavour || !ibfd->tdata || !obfd->tdata)
    return true;
  ecoff_object_state *in = ecoff_data(ibfd);
  ecoff_object_state *out = ecoff_data(obfd);
  out->gp = in->gp;
  out->gprmask = in->gprmask;
  out->fprmask = in->fprmask;
  for (int i = 0; i < 4; i++) out->cprmask[i] = in->cprmask[i];
  ecoff_debug_tables *iinfo = &in->debug_info;
  ecoff_debug_tables *oinfo = &out->debug_info;
  oinfo->symbolic_header.vstamp = iinfo->symbolic_header.vstamp;

  bool local = false;
  for (unsigned i = 0; i < obfd->symcount && !local; i++) {
    mox_symbol *sym = obfd->outsymbols[i];
    if (is_ecoff_symbol(sym) && ecoffsymbol(sym)->native && ecoffsymbol(sym)->local) local = true;
  }

  if (local) {
    // Local symbols survive, so the local tables go along; externals are rebuilt.
    ecoff_symbolic_header &oh = oinfo->symbolic_header;
    const ecoff_symbolic_header &ih = iinfo->symbolic_header;
    oh.iline_max = ih.iline_max;
    oh.cb_line = ih.cb_line;
    oinfo->line = iinfo->line;
    oh.idn_max = ih.idn_max;
    oinfo->external_dnr = iinfo->external_dnr;
    oh.ipd_max = ih.ipd_max;
    oinfo->external_pdr = iinfo->external_pdr;
    oh.isym_max = ih.isym_max;
    oinfo->external_sym = iinfo->external_sym;
    oh.iopt_max = ih.iopt_max;
    oinfo->external_opt = iinfo->external_opt;
    oh.iaux_max = ih.iaux_max;
    oinfo->external_aux = iinfo->external_aux;
    oh.iss_max = ih.iss_max;
    oinfo->ss = iinfo->ss;
    oh.ifd_max = ih.ifd_max;
    oinfo->external_fdr = iinfo->external_fdr;
    oh.crfd = ih.crfd;
    oinfo->external_rfd = iinfo->external_rfd;
  } else {
    // No file descriptors go along, so externals may not point at any.
    for (unsigned i = 0; i < obfd->symcount; i++) {
      mox_symbol *sym = obfd->outsymbols[i];
      if (!is_ecoff_symbol(sym) || !ecoffsymbol(sym)->native || ecoffsymbol(sym)->local) continue;
      mox *owner = sym->the_mox;
      const ecoff_debug_swap_ops *swap = ecoff_backend(owner)->debug_swap;
      uint8_t *native = const_cast<uint8_t *>(ecoffsymbol(sym)->native);
      ecoff_ext_sym esym;
      swap->swap_ext_in(owner, native, &esym);
      esym.ifd = -1;
      esym.asym.index = indexNil;
      swap->swap_ext_out(owner, &esym, native);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Writing an object

// The external record of an output symbol, or false to leave it out.
static bool ecoff_get_extr(mox_symbol *sym, ecoff_ext_sym *esym) {
  if (!is_ecoff_symbol(sym) || !ecoffsymbol(sym)->native) {
    if ((sym->flags & (BSF_DEBUGGING | BSF_LOCAL | BSF_SECTION_SYM)) != 0) return false;
    std::memset(esym, 0, sizeof *esym);
    esym->weakext = (sym->flags & BSF_WEAK) ? 1 : 0;
    esym->ifd = -1;
    esym->asym.st = stGlobal;
    esym->asym.sc = scAbs;
    esym->asym.index = indexNil;
    return true;
  }
  ecoff_canon_symbol *csym = ecoffsymbol(sym);
  if (csym->local) return false;
  mox *input = sym->the_mox;
  ecoff_backend(input)->debug_swap->swap_ext_in(input, csym->native, esym);
  // A symbol defined since (by the link) is no longer undefined.
  if ((esym->asym.sc == scUndefined || esym->asym.sc == scSUndefined) &&
      !mox_is_und_section(sym->section))
    esym->asym.sc = scAbs;
  if (esym->ifd != -1 && input->tdata) {
    const ecoff_debug_tables *idebug = &ecoff_data(input)->debug_info;
    if (idebug->ifdmap && esym->ifd >= 0 && uint32_t(esym->ifd) < idebug->symbolic_header.ifd_max)
      esym->ifd = idebug->ifdmap[esym->ifd];
  }
  return true;
}

static void ecoff_set_index(mox_symbol *sym, int32_t index) { sym->udata.i = mox_vma(index); }

// The external tables the writer builds with the C allocator, freed on every way out.
struct rebuilt_externals {
  ecoff_debug_tables *debug;
  ~rebuilt_externals() {
    std::free(debug->external_ext);
    std::free(debug->ssext);
    debug->external_ext = debug->external_ext_end = nullptr;
    debug->ssext = debug->ssext_end = nullptr;
    debug->symbolic_header.iext_max = 0;
    debug->symbolic_header.iss_ext_max = 0;
  }
};

enum size_class { class_none, class_text, class_data, class_bss };

static size_class styp_class(uint32_t styp) {
  if ((styp & (STYP_TEXT | STYP_DYNAMIC | STYP_RELDYN | STYP_LIBLIST | STYP_ECOFF_INIT |
               STYP_ECOFF_FINI | STYP_HASH | STYP_DYNSTR | STYP_DYNSYM)) ||
      styp == STYP_PDATA || styp == STYP_RCONST || styp == STYP_CONFLIC)
    return class_text;
  if ((styp & (STYP_DATA | STYP_RDATA | STYP_SDATA | STYP_LITA | STYP_LIT8 | STYP_LIT4 |
               STYP_GOT)) ||
      styp == STYP_XDATA)
    return class_data;
  if (styp & (STYP_BSS | STYP_SBSS)) return class_bss;
  return class_none;
}

// A word that only gained the no-load bit counts where the word without it would, and
// with the bss when that word counts nowhere either (a section that is never loaded takes
// no file bytes at load time); 0, .comment and .lib count nowhere.
static size_class section_size_class(uint32_t styp) {
  if (styp == 0 || styp == STYP_COMMENT || (styp & STYP_ECOFF_LIB)) return class_none;
  size_class c = styp_class(styp);
  if (c == class_none && (styp & STYP_NOLOAD)) {
    c = styp_class(styp & ~STYP_NOLOAD);
    if (c == class_none) c = class_bss;
  }
  return c;
}

// Writes the records of one section's output relocations at its relocation position.
static bool write_section_relocs(mox *abfd, mox_section *current) {
  const ecoff_backend_table *be = ecoff_backend(abfd);
  size_t extsize = be->external_reloc_size;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[current->reloc_count * extsize]);
  if (!buf) {
    mox_set_error(mox_error_no_memory);
    return false;
  }
  for (unsigned i = 0; i < current->reloc_count; i++) {
    const mox_reloc_entry *reloc = current->orelocation ? current->orelocation[i] : nullptr;
    if (!reloc || !reloc->sym_ptr_ptr || !*reloc->sym_ptr_ptr || !reloc->howto) {
      mox_set_error(mox_error_bad_value);
      return false;
    }
    const mox_symbol *sym = *reloc->sym_ptr_ptr;
    ecoff_internal_reloc in{};
    in.r_vaddr = current->vma + reloc->address;
    in.r_type = reloc->howto->type;
    if (!(sym->flags & BSF_SECTION_SYM)) {
      in.r_extern = true;
      in.r_symndx = uint32_t(sym->udata.i);
    } else {
      in.r_extern = false;
      int num = sym->section ? ecoff_section_reloc_number(sym->section->name) : -1;
      if (num < 0) {
        mox_set_error(mox_error_nonrepresentable_section);
        return false;
      }
      in.r_symndx = unsigned(num);
    }
    be->adjust_reloc_out(abfd, reloc, &in);
    be->swap_reloc_out(abfd, &in, buf.get() + i * extsize);
  }
  size_t total = current->reloc_count * extsize;
  return mox_seek(abfd, current->rel_filepos, SEEK_SET) == 0 &&
         mox_write(buf.get(), 1, total, abfd) == total;
}

bool _mox_ecoff_write_object_contents(mox *abfd) {
  const ecoff_backend_table *be = ecoff_backend(abfd);
  ecoff_object_state *ecoff = ecoff_data(abfd);
  ecoff_debug_tables *debug = &ecoff->debug_info;
  const ecoff_debug_swap_ops *swap = be->debug_swap;
  mox_vma round = be->round;

  unsigned magic = ecoff_get_magic(abfd);
  if (magic == 0) {
    // ECOFF has no magic number for this architecture.
    mox_set_error(mox_error_bad_value);
    return false;
  }

  long reloc_size = ecoff_compute_reloc_file_positions(abfd);
  if (reloc_size < 0) return false;

  int count = 1;
  for (mox_section *s = abfd->sections; s; s = s->next) s->target_index = count++;

  bool paged = (abfd->flags & D_PAGED) != 0;
  mox_vma text_size = paged ? mox_vma(_mox_ecoff_sizeof_headers(abfd, false)) : 0;
  mox_vma text_start = 0, data_size = 0, data_start = 0, bss_size = 0;
  bool set_text_start = false, set_data_start = false;

  std::vector<uint8_t> scnbuf(be->coff.scnhsz);
  if (mox_seek(abfd, ECOFF_SCNHDR_START, SEEK_SET) != 0) return false;
  for (mox_section *current = abfd->sections; current; current = current->next) {
    if (current->reloc_done) abort();  // relocations applied in place: cannot come from input
    ecoff_scnhdr sh{};
    // Eight bytes, zero-padded, not necessarily terminated.
    size_t namelen = std::strlen(current->name);
    std::memcpy(sh.s_name, current->name, namelen < sizeof sh.s_name ? namelen : sizeof sh.s_name);
    bool is_lib = std::strcmp(current->name, ".lib") == 0;
    sh.s_paddr = current->lma;
    sh.s_vaddr = is_lib ? 0 : current->vma;
    sh.s_size = current->raw_size;
    sh.s_scnptr = (current->flags & (SEC_LOAD | SEC_HAS_CONTENTS)) ? uint32_t(current->filepos) : 0;
    sh.s_relptr = uint32_t(current->rel_filepos);
    sh.s_lnnoptr = std::strcmp(current->name, ".pdata") == 0 ? uint32_t(current->line_filepos) : 0;
    sh.s_nreloc = current->reloc_count;
    sh.s_nlnno = 0;
    sh.s_flags = ecoff_sec_to_styp_flags(current->name, current->flags);
    if (be->coff.swap_scnhdr_out(abfd, &sh, scnbuf.data()) == 0) return false;
    if (mox_write(scnbuf.data(), 1, scnbuf.size(), abfd) != scnbuf.size()) return false;

    switch (section_size_class(sh.s_flags)) {
      case class_text:
        text_size += current->raw_size;
        if (!set_text_start || text_start > sh.s_vaddr) {
          text_start = sh.s_vaddr;
          set_text_start = true;
        }
        break;
      case class_data:
        data_size += current->raw_size;
        if (!set_data_start || data_start > sh.s_vaddr) {
          data_start = sh.s_vaddr;
          set_data_start = true;
        }
        break;
      case class_bss:
        bss_size += current->raw_size;
        break;
      case class_none:
        break;
    }
  }

  bool has_syms = abfd->symcount > 0;
  ecoff_filehdr fh{};
  fh.f_magic = magic;
  fh.f_nscns = abfd->section_count;
  fh.f_timdat = 0;
  fh.f_symptr = has_syms ? ecoff->sym_filepos : 0;
  fh.f_nsyms = has_syms ? ECOFF_SYMHDR_SIZE : 0;
  fh.f_opthdr = be->coff.aoutsz;
  fh.f_flags = F_LNNO;
  if (reloc_size == 0) fh.f_flags |= F_RELFLG;
  if (!has_syms) fh.f_flags |= F_LSYMS;
  if (abfd->flags & EXEC_P) fh.f_flags |= F_EXEC;
  fh.f_flags |= mox_big_endian(abfd) ? F_AR32W : F_AR32WR;

  ecoff_aouthdr ah{};
  ah.magic = paged ? ECOFF_AOUT_ZMAGIC : ECOFF_AOUT_OMAGIC;
  ah.vstamp = uint16_t(debug->symbolic_header.vstamp);
  if (paged) {
    ah.tsize = round_up(text_size, round);
    ah.text_start = text_start & ~(round - 1);
    ah.dsize = round_up(data_size, round);
    ah.data_start = data_start & ~(round - 1);
  } else {
    ah.tsize = text_size;
    ah.text_start = text_start;
    ah.dsize = data_size;
    ah.data_start = data_start;
  }
  // The rounded tail of the data covers the start of the bss.
  mox_vma covered = ah.dsize - data_size;
  ah.bsize = bss_size < covered ? 0 : bss_size - covered;
  ah.bss_start = ah.data_start + ah.dsize;
  ah.entry = abfd->start_address;
  ah.gp_value = ecoff->gp;
  ah.gprmask = ecoff->gprmask;
  for (int i = 0; i < 4; i++) ah.cprmask[i] = ecoff->cprmask[i];

  uint8_t hdrs[ECOFF_FILHSZ + ECOFF_AOUTSZ];
  be->coff.swap_filehdr_out(abfd, &fh, hdrs);
  be->coff.swap_aouthdr_out(abfd, &ah, hdrs + ECOFF_FILHSZ);
  if (mox_seek(abfd, 0, SEEK_SET) != 0 || mox_write(hdrs, 1, sizeof hdrs, abfd) != sizeof hdrs)
    return false;

  if (!ecoff->linker) {
    debug->symbolic_header.iext_max = 0;
    debug->symbolic_header.iss_ext_max = 0;
    debug->external_ext = debug->external_ext_end = nullptr;
    debug->ssext = debug->ssext_end = nullptr;
    rebuilt_externals owner{debug};
    if (!mox_ecoff_debug_externals(abfd, debug, swap, (abfd->flags & EXEC_P) == 0,
                                   ecoff_get_extr, ecoff_set_index))
      return false;
    for (mox_section *current = abfd->sections; current; current = current->next)
      if (current->reloc_count != 0 && !write_section_relocs(abfd, current)) return false;
    if (has_syms && !mox_ecoff_write_debug(abfd, debug, swap, ecoff->sym_filepos)) return false;
  }

  // A paged executable without symbols still reaches the symbolic-header position.
  if (paged && (abfd->flags & EXEC_P) && !has_syms && ecoff->sym_filepos > 0) {
    uint8_t c = 0;
    if (mox_seek(abfd, file_ptr(ecoff->sym_filepos) - 1, SEEK_SET) != 0) return false;
    if (mox_read(&c, 1, 1, abfd) != 1) c = 0;
    if (mox_seek(abfd, file_ptr(ecoff->sym_filepos) - 1, SEEK_SET) != 0) return false;
    if (mox_write(&c, 1, 1, abfd) != 1) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Reading relocations

bool ecoff_slurp_reloc_table(mox *abfd, mox_section *section, mox_symbol **symbols) {
  if (section->relocation || section->reloc_count == 0 || (section->flags & SEC_CONSTRUCTOR))
    return true;
  const ecoff_backend_table *be = ecoff_backend(abfd);
  if (!_mox_ecoff_slurp_symbol_table(abfd)) return false;
  ecoff_object_state *ecoff = ecoff_data(abfd);

  size_t extsize = be->external_reloc_size;
  uint64_t total = uint64_t(section->reloc_count) * extsize;
  if (section->rel_filepos < 0 || !within_file(abfd, uint64_t(section->rel_filepos), total)) {
    mox_set_error(mox_error_wrong_format);
    return false;
  }
  mox_reloc_entry *relocs = static_cast<mox_reloc_entry *>(
      mox_alloc(abfd, section->reloc_count * sizeof(mox_reloc_entry)));
  if (!relocs) return false;
  std::unique_ptr<uint8_t[]> external(new (std::nothrow) uint8_t[total]);
  if (!external) {
    mox_set_error(mox_error_no_memory);
    mox_release(abfd, relocs);
    return false;
  }
  if (mox_seek(abfd, section->rel_filepos, SEEK_SET) != 0 ||
      mox_read(external.get(), 1, total, abfd) != total) {
    if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_wrong_format);
    mox_release(abfd, relocs);
    return false;
  }

  uint32_t ext_count = ecoff->debug_info.symbolic_header.iext_max;
  mox_section **by_number = ecoff->reloc_sections;
  if (!ecoff->reloc_sections_known) {
    // The first section of each name, as a lookup by name would find it.
    for (mox_section *s = abfd->sections; s; s = s->next) {
      int num = ecoff_section_reloc_number(s->name);
      if (num > 0 && !by_number[num]) by_number[num] = s;
    }
    ecoff->reloc_sections_known = true;
  }
  for (unsigned i = 0; i < section->reloc_count; i++) {
    mox_reloc_entry *rptr = &relocs[i];
    ecoff_internal_reloc in;
    be->swap_reloc_in(abfd, external.get() + size_t(i) * extsize, &in);
    bool bad = false;
    if (in.r_extern) {
      // Externals come first among the canonical symbols; an index past them would name
      // a local symbol or run off the caller's array.
      MOX_ASSERT(in.r_symndx < ext_count);
      if (!symbols || in.r_symndx >= ext_count) bad = true;
      else rptr->sym_ptr_ptr = symbols + in.r_symndx;
      rptr->addend = 0;
    } else if (in.r_symndx == RELOC_SECTION_NONE || in.r_symndx == RELOC_SECTION_ABS) {
      rptr->sym_ptr_ptr = mox_abs_section.symbol_ptr_ptr;
      rptr->addend = 0;
    } else if (in.r_symndx >= NUM_RELOC_SECTIONS) {
      bad = true;
    } else {
      mox_section *sec = by_number[in.r_symndx];
      if (!sec) bad = true;
      else {
        rptr->sym_ptr_ptr = sec->symbol_ptr_ptr;
        rptr->addend = 0 - sec->vma;
      }
    }
    if (bad) {
      mox_set_error(mox_error_bad_value);
      mox_release(abfd, relocs);
      return false;
    }
    rptr->address = in.r_vaddr - section->vma;
    if (!be->adjust_reloc_in(abfd, &in, rptr)) {
      mox_release(abfd, relocs);
      return false;
    }
  }
  section->relocation = relocs;
  return true;
}

long _mox_ecoff_canonicalize_reloc(mox *abfd, mox_section *section, mox_reloc_entry **relptr,
                                   mox_symbol **symbols) {
  unsigned count = 0;
  if (section->flags & SEC_CONSTRUCTOR) {
    // Constructor relocations live in memory only.
    for (ecoff_reloc_chain *chain = static_cast<ecoff_reloc_chain *>(section->constructor_chain);
         chain; chain = chain->next)
      relptr[count++] = &chain->relent;
  } else {
    if (!ecoff_slurp_reloc_table(abfd, section, symbols)) return -1;
    for (; count < section->reloc_count; count++) relptr[count] = &section->relocation[count];
  }
  relptr[count] = nullptr;
  return long(count);
}

// ---------------------------------------------------------------------------------------
// The archive symbol map.
//
// Member name "__________E?E?_ " with the header and data byte orders; contents: the slot
// count N (a power of two), N slots of (string offset, member header position; 0 means
// empty), the string size S and S bytes of names.

constexpr unsigned ARMAP_START_LENGTH = 10;
constexpr unsigned ARMAP_HEADER_MARKER_INDEX = 10;
constexpr unsigned ARMAP_HEADER_ENDIAN_INDEX = 11;
constexpr unsigned ARMAP_OBJECT_MARKER_INDEX = 12;
constexpr unsigned ARMAP_OBJECT_ENDIAN_INDEX = 13;
constexpr unsigned ARMAP_END_INDEX = 14;
constexpr char ARMAP_MARKER = 'E';
constexpr char ARMAP_BIG_ENDIAN = 'B';
constexpr char ARMAP_LITTLE_ENDIAN = 'L';
constexpr char ARMAP_END[] = "_ ";

unsigned ecoff_armap_hash(const char *s, unsigned *rehash, unsigned size, unsigned hlog) {
  uint32_t hash = uint32_t(int32_t(static_cast<signed char>(*s)));
  if (*s != '\0')
    for (++s; *s != '\0'; ++s)
      hash = uint32_t(int32_t(static_cast<signed char>(*s))) + ((hash << 5) | (hash >> 27));
  hash *= 0x9dd68ab5u;
  *rehash = (hash & (size - 1)) | 1;
  if (hlog == 0) return 0;
  return hash >> (32 - hlog);
}

static bool is_ecoff_armap_name(const mox *abfd, const char *name) {
  return std::strncmp(name, ecoff_backend(abfd)->armap_start, ARMAP_START_LENGTH) == 0 &&
         name[ARMAP_HEADER_MARKER_INDEX] == ARMAP_MARKER &&
         (name[ARMAP_HEADER_ENDIAN_INDEX] == ARMAP_BIG_ENDIAN ||
          name[ARMAP_HEADER_ENDIAN_INDEX] == ARMAP_LITTLE_ENDIAN) &&
         name[ARMAP_OBJECT_MARKER_INDEX] == ARMAP_MARKER &&
         (name[ARMAP_OBJECT_ENDIAN_INDEX] == ARMAP_BIG_ENDIAN ||
          name[ARMAP_OBJECT_ENDIAN_INDEX] == ARMAP_LITTLE_ENDIAN) &&
         std::strncmp(name + ARMAP_END_INDEX, ARMAP_END, 2) == 0;
}

bool _mox_ecoff_slurp_armap(mox *abfd) {
  char nextname[17];
  size_t got = mox_read(nextname, 1, 16, abfd);
  if (got == 0) {
    abfd->has_armap = false;
    return true;
  }
  if (got != 16) return false;
  if (mox_seek(abfd, -16, SEEK_CUR) != 0) return false;
  nextname[16] = '\0';

  if (std::strncmp(nextname, "/               ", 16) == 0) return mox_slurp_armap(abfd);
  if (!is_ecoff_armap_name(abfd, nextname)) {
    abfd->has_armap = false;
    return true;
  }
  // The map names the byte orders of the objects it indexes.
  if ((nextname[ARMAP_HEADER_ENDIAN_INDEX] == ARMAP_BIG_ENDIAN) != mox_header_big_endian(abfd) ||
      (nextname[ARMAP_OBJECT_ENDIAN_INDEX] == ARMAP_BIG_ENDIAN) != mox_big_endian(abfd)) {
    mox_set_error(mox_error_wrong_format);
    return false;
  }

  mox_element_data *mapdata =
      static_cast<mox_element_data *>(MOX_SEND(abfd, _mox_read_ar_hdr_fn, (abfd)));
  if (!mapdata) return false;
  file_ptr parsed_size = mapdata->parsed_size;
  mox_release(abfd, mapdata);

  file_ptr here = mox_tell(abfd);
  if (parsed_size < 8 || here < 0 || !within_file(abfd, uint64_t(here), uint64_t(parsed_size))) {
    mox_set_error(mox_error_malformed_archive);
    return false;
  }
  uint8_t *raw = static_cast<uint8_t *>(mox_alloc(abfd, size_t(parsed_size)));
  if (!raw) return false;
  if (mox_read(raw, 1, size_t(parsed_size), abfd) != size_t(parsed_size)) {
    if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_malformed_archive);
    mox_release(abfd, raw);
    return false;
  }

  // Everything the map claims must lie inside the member.
  uint64_t size = uint64_t(parsed_size);
  uint32_t count = mox_h_get_32(abfd, raw);
  bool ok = count != 0 && (count & (count - 1)) == 0 && uint64_t(count) <= (size - 8) / 8;
  uint32_t stringsize = 0;
  const uint8_t *hashtable = raw + 4;
  const char *strings = nullptr;
  if (ok) {
    stringsize = mox_h_get_32(abfd, hashtable + 8 * uint64_t(count));
    ok = uint64_t(stringsize) <= size - 8 - 8 * uint64_t(count);
    strings = reinterpret_cast<const char *>(hashtable + 8 * uint64_t(count) + 4);
    if (ok && stringsize != 0) ok = strings[stringsize - 1] == '\0';
  }
  symindex symcount = 0;
  for (uint32_t i = 0; ok && i < count; i++) {
    if (mox_h_get_32(abfd, hashtable + 8 * i + 4) == 0) continue;
    if (mox_h_get_32(abfd, hashtable + 8 * i) >= stringsize) ok = false;
    ++symcount;
  }
  if (!ok) {
    mox_set_error(mox_error_malformed_archive);
    mox_release(abfd, raw);
    return false;
  }

  mox_archive_data *ardata = mox_ardata(abfd);
  ardata->tdata = raw;
  carsym *symdefs = static_cast<carsym *>(mox_alloc(abfd, (symcount ? symcount : 1) * sizeof(carsym)));
  if (!symdefs) {
    ardata->tdata = nullptr;
    mox_release(abfd, raw);
    return false;
  }
  carsym *s = symdefs;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t file_offset = mox_h_get_32(abfd, hashtable + 8 * i + 4);
    if (file_offset == 0) continue;
    s->name = strings + mox_h_get_32(abfd, hashtable + 8 * i);
    s->file_offset = file_offset;
    ++s;
  }
  ardata->symdefs = symdefs;
  ardata->symdef_count = symcount;

  file_ptr first = mox_tell(abfd);
  ardata->first_file_filepos = first + (first % 2);
  abfd->has_armap = true;
  return true;
}

// Copies TEXT into FIELD without its terminating zero; the rest of FIELD stays blank.
static void put_field(char *field, size_t width, const char *text) {
  size_t len = std::strlen(text);
  std::memcpy(field, text, len < width ? len : width);
}

bool _mox_ecoff_write_armap(mox *abfd, unsigned elength, mox_armap_out_entry *map,
                            unsigned orl_count, int stridx) {
  unsigned hashsize = 1, hashlog = 0;
  while (uint64_t(hashsize) <= 2 * uint64_t(orl_count)) {
    hashsize <<= 1;
    ++hashlog;
  }
  unsigned padit = unsigned(stridx) & 1;
  uint64_t stringsize = uint64_t(stridx) + padit;
  uint64_t mapsize = 8 + 8 * uint64_t(hashsize) + stringsize;
  if (mapsize > 0x7fffffff) {
    mox_set_error(mox_error_file_too_big);
    return false;
  }

  char hdr[MOX_AR_HDR_SIZE];
  std::memset(hdr, ' ', sizeof hdr);
  const ecoff_backend_table *be = ecoff_backend(abfd);
  std::memcpy(hdr, be->armap_start, ARMAP_START_LENGTH);
  hdr[ARMAP_HEADER_MARKER_INDEX] = ARMAP_MARKER;
  hdr[ARMAP_HEADER_ENDIAN_INDEX] = mox_header_big_endian(abfd) ? ARMAP_BIG_ENDIAN : ARMAP_LITTLE_ENDIAN;
  hdr[ARMAP_OBJECT_MARKER_INDEX] = ARMAP_MARKER;
  hdr[ARMAP_OBJECT_ENDIAN_INDEX] = mox_big_endian(abfd) ? ARMAP_BIG_ENDIAN : ARMAP_LITTLE_ENDIAN;
  hdr[ARMAP_END_INDEX] = ARMAP_END[0];
  hdr[ARMAP_END_INDEX + 1] = ARMAP_END[1];

  // The map's date must stay after the archive's own modification time.
  struct stat st;
  long mtime = mox_stat(abfd, &st) == 0 ? long(st.st_mtime) : 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", mtime + 60);
  put_field(hdr + 16, 12, buf);
  put_field(hdr + 28, 6, "0");
  put_field(hdr + 34, 6, "0");
  put_field(hdr + 40, 8, "0");
  std::snprintf(buf, sizeof buf, "%-10d", int(mapsize));
  put_field(hdr + 48, 10, buf);
  hdr[58] = '`';
  hdr[59] = '\n';
  if (mox_write(hdr, 1, sizeof hdr, abfd) != sizeof hdr) return false;

  uint8_t word[4];
  mox_h_put_32(abfd, hashsize, word);
  if (mox_write(word, 1, 4, abfd) != 4) return false;

  std::vector<uint8_t> hashtable(size_t(hashsize) * 8, 0);
  // Member positions: past the magic, this member and the long-name member.
  uint64_t firstreal = MOX_SARMAG + MOX_AR_HDR_SIZE + mapsize + elength;
  mox *current = abfd->archive_head;
  mox *last_elt = current;
  for (unsigned i = 0; i < orl_count; i++) {
    if (map[i].abfd != last_elt) {
      do {
        if (!current || !current->arelt_data) {
          MOX_ASSERT(false);
          mox_set_error(mox_error_invalid_operation);
          return false;
        }
        firstreal += uint64_t(arelt_size(current)) + MOX_AR_HDR_SIZE;
        firstreal += firstreal % 2;
        current = current->next;
      } while (current != map[i].abfd);
    }
    last_elt = current;

    unsigned rehash;
    unsigned hash = ecoff_armap_hash(*map[i].name, &rehash, hashsize, hashlog);
    if (mox_h_get_32(abfd, &hashtable[size_t(hash) * 8 + 4]) != 0) {
      unsigned srch = (hash + rehash) & (hashsize - 1);
      while (srch != hash && mox_h_get_32(abfd, &hashtable[size_t(srch) * 8 + 4]) != 0)
        srch = (srch + rehash) & (hashsize - 1);
      MOX_ASSERT(srch != hash);
      hash = srch;
    }
    mox_h_put_32(abfd, uint32_t(map[i].namidx), &hashtable[size_t(hash) * 8]);
    mox_h_put_32(abfd, uint32_t(firstreal), &hashtable[size_t(hash) * 8 + 4]);
  }
  if (mox_write(hashtable.data(), 1, hashtable.size(), abfd) != hashtable.size()) return false;

  mox_h_put_32(abfd, uint32_t(stringsize), word);
  if (mox_write(word, 1, 4, abfd) != 4) return false;
  for (unsigned i = 0; i < orl_count; i++) {
    size_t len = std::strlen(*map[i].name) + 1;
    if (mox_write(*map[i].name, 1, len, abfd) != len) return false;
  }
  if (padit) {
    uint8_t zero = 0;
    if (mox_write(&zero, 1, 1, abfd) != 1) return false;
  }
  return true;
}

const mox_target *_mox_ecoff_archive_p(mox *abfd) {
  char armag[MOX_SARMAG];
  if (mox_read(armag, 1, MOX_SARMAG, abfd) != MOX_SARMAG) {
    if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  if (std::memcmp(armag, MOX_ARMAG, MOX_SARMAG) != 0) {
    mox_set_error(mox_error_wrong_format);
    return nullptr;
  }

  void *otdata = abfd->tdata;
  bool ohas_armap = abfd->has_armap;
  mox_archive_data *ardata = mox_zalloc_new<mox_archive_data>(abfd);
  if (!ardata) return nullptr;
  abfd->tdata = ardata;
  ardata->first_file_filepos = MOX_SARMAG;

  auto give_up = [&]() -> const mox_target * {
    mox_release(abfd, ardata);
    abfd->tdata = otdata;
    abfd->has_armap = ohas_armap;
    return nullptr;
  };

  if (!_mox_ecoff_slurp_armap(abfd) || !_mox_slurp_extended_name_table(abfd)) return give_up();

  // A map built for objects of another vector makes this the wrong archive format.
  if (abfd->has_armap) {
    mox *first = mox_openr_next_archived_file(abfd, nullptr);
    if (first) {
      first->target_defaulted = false;
      if (mox_check_format(first, mox_object) && first->xvec != abfd->xvec) {
        _mox_archive_close_and_cleanup(abfd);  // closes the member with the cache
        give_up();
        mox_set_error(mox_error_wrong_format);
        return nullptr;
      }
    }
  }
  return abfd->xvec;
}

// ---------------------------------------------------------------------------------------
// Link slots: the ECOFF link back end is not part of this library yet.

mox_link_hash_table *_mox_ecoff_mox_link_hash_table_create(mox *) {
  mox_set_error(mox_error_invalid_operation);
  return nullptr;
}

bool _mox_ecoff_mox_link_add_symbols(mox *, mox_link_info *) {
  mox_set_error(mox_error_invalid_operation);
  return false;
}

bool _mox_ecoff_mox_final_link(mox *, mox_link_info *) {
  mox_set_error(mox_error_invalid_operation);
  return false;
}
