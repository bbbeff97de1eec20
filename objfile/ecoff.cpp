// The ECOFF object container: private data, section flags both ways, section layout
// (D_PAGED executables keep file offsets congruent to addresses modulo the page size),
// writing an object, reading relocations, private-data copy, gp and register masks, the
// ECOFF archive symbol map (a hash table of names with member positions), and the link back
// end: its hash table keeps for every symbol the external record the output will carry, an
// archive is searched by probing its map for each undefined symbol, and the final link
// merges the debugging tables, writes the externals from the hash table and copies every
// input section through the MIPS relocator (coff-mips).
//
// The debugging tables are read by ecoff-debug and written by ecofflink; the MIPS record
// layouts come from the back-end table (coff-mips).
#include "objfile/ecoff.h"

#include "objfile/libmox-internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// Maps a section number from a local relocation back to its name. Number 0 and numbers past the
// table both give null, so a caller has one test for "no section".
const char *ecoff_reloc_section_name(unsigned symndx) {
  return symndx < NUM_RELOC_SECTIONS ? reloc_section_names[symndx] : nullptr;
}

// The inverse lookup, by exact name: ".data" gives 3 and ".rconst" gives 15. The scan starts at 1
// because slot 0 holds a null pointer that strcmp must not be given. A name with no slot gives -1,
// which callers have to test before they use the result as an index or write it into a record.
int ecoff_section_reloc_number(const char *name) {
  for (unsigned i = 1; i < NUM_RELOC_SECTIONS; i++)
    if (std::strcmp(name, reloc_section_names[i]) == 0) return int(i);
  return -1;
}

// For an archive member this is the member's own size, so the bounds checks built on it stop at
// the end of the member and not at the end of the archive. The result is -1 when the file cannot
// be examined.
file_ptr ecoff_file_size(mox *abfd) {
  if (abfd->my_archive && abfd->arelt_data) return arelt_size(abfd);
  struct stat st;
  if (mox_stat(abfd, &st) != 0) return -1;
  return st.st_size;
}

// Tests whether `len` bytes at `pos` lie inside the file. The position is compared first and then
// subtracted, so no sum can overflow: with a size of 100, position 90 and length 20 the test is 20
// <= 10, which fails.
bool ecoff_within_file(mox *abfd, uint64_t pos, uint64_t len) {
  file_ptr size = ecoff_file_size(abfd);
  // An unknown size does not refuse the request; the read that follows has to detect missing bytes
  // itself.
  if (size < 0) return true;
  return pos <= uint64_t(size) && len <= uint64_t(size) - pos;
}

// Reads exactly `size` bytes or fails. The caller chooses the error, since the same short read may
// mean a truncated file in one place and a wrong format in another.
bool ecoff_read_at(mox *abfd, uint64_t pos, uint64_t size, void *buf, mox_error_type bad) {
  if (!ecoff_within_file(abfd, pos, size)) {
    mox_set_error(bad);
    return false;
  }
  if (mox_seek(abfd, file_ptr(pos), SEEK_SET) != 0 || mox_read(buf, 1, size, abfd) != size) {
    // A failure reported by the operating system keeps its own error; the caller's `bad` is set
    // for the other causes.
    if (mox_get_error() != mox_error_system_call) mox_set_error(bad);
    return false;
  }
  return true;
}

// A table of `size` bytes at `pos` read into a buffer of its own (checked against the file
// before anything is allocated); null with the error set.
static uint8_t *read_new_table(mox *abfd, uint64_t pos, uint64_t size,
                               std::unique_ptr<uint8_t[]> *buf, mox_error_type bad) {
  if (!ecoff_within_file(abfd, pos, size)) {
    mox_set_error(bad);
    return nullptr;
  }
  // An empty table still gets one byte, so that its pointer is not null and cannot be mistaken by
  // callers for a failure.
  buf->reset(new (std::nothrow) uint8_t[size ? size : 1]);
  if (!*buf) {
    mox_set_error(mox_error_no_memory);
    return nullptr;
  }
  // On failure the buffer stays with `buf` and is freed by its owner, so callers have nothing to
  // release when null comes back.
  if (!ecoff_read_at(abfd, pos, size, buf->get(), bad)) return nullptr;
  return buf->get();
}

// Rounds up to a multiple of `align`, which must be a power of two for the mask to work: 0x1234
// with 0x1000 becomes 0x2000. A value that is already a multiple is unchanged.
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

// Creates the private data of a file being read and fills it from the two headers. The optional
// header may be null; the gp value, the register masks and the D_PAGED flag are then left as they
// were.
void *_mox_ecoff_mkobject_hook(mox *abfd, const ecoff_filehdr *filehdr,
                               const ecoff_aouthdr *aouthdr) {
  if (!_mox_ecoff_mkobject(abfd)) return nullptr;
  ecoff_object_state *ecoff = ecoff_data(abfd);
  // The starting limit for small data. ecoff_link_add_externals compares common symbols with it: a
  // common of 8 bytes counts as small, one of 9 bytes does not.
  ecoff->gp_size = 8;
  ecoff->sym_filepos = filehdr->f_symptr;
  if (aouthdr) {
    ecoff->text_start = aouthdr->text_start;
    ecoff->text_end = aouthdr->text_start + aouthdr->tsize;
    ecoff->gp = aouthdr->gp_value;
    ecoff->gprmask = aouthdr->gprmask;
    for (int i = 0; i < 4; i++) ecoff->cprmask[i] = aouthdr->cprmask[i];
    // The magic of the optional header decides D_PAGED, which later selects page-congruent layout
    // and the rounded sizes in the headers when a file is written.
    if (aouthdr->magic == ECOFF_AOUT_ZMAGIC)
      abfd->flags |= D_PAGED;
    else
      abfd->flags &= ~D_PAGED;
  }
  return ecoff;
}

// Turns the magic of the file header into an architecture and machine. An unrecognised magic is
// not refused here: it is passed on as the unknown architecture, and the default setter's result
// is what the caller sees.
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
  // The switch works on an int because ECOFF_ARCH_CODE_25 is converted to mox_architecture by a
  // cast where it is set, so both kinds of case label can stand side by side.
  switch (int(mox_get_arch(abfd))) {
    case mox_arch_mips:
      switch (mox_get_mach(abfd)) {
        case mox_mach_mips4000:
          return big ? MIPS_MAGIC_BIG2 : MIPS_MAGIC_LITTLE2;
        case mox_mach_mips6000:
          return big ? MIPS_MAGIC_BIG3 : MIPS_MAGIC_LITTLE3;
        // The 3000 and machines without a case of their own share the base magic. A file read with
        // MIPS_MAGIC_1 is therefore written with MIPS_MAGIC_BIG or MIPS_MAGIC_LITTLE, according to
        // its byte order.
        default:
          return big ? MIPS_MAGIC_BIG : MIPS_MAGIC_LITTLE;
      }
    case ECOFF_ARCH_CODE_25:
      return ECOFF_MAGIC_ARCH25;
    default:
      return 0;
  }
}

// Records the architecture first and then answers whether this back end handles it. The answer
// rests on the architecture alone; the machine number and the default setter's result play no part
// in it.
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

// Chooses the section type for a header, by exact name when the table knows it and otherwise by
// flags. An unknown name with SEC_LOAD but no code, data or read-only flag yields 0, which
// section_size_class later counts nowhere.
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
    // The first matching flag wins, so the order matters: an unknown section that is both data and
    // read-only becomes STYP_DATA, not STYP_RDATA. STYP_BSS is reached when the section is neither
    // loaded nor marked by one of the earlier flags.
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

// The way back from header type to section flags. Some types are tested as bits while
// STYP_CONFLIC, STYP_PDATA, STYP_XDATA, STYP_RCONST and STYP_COMMENT must equal the whole word, so
// a new type has to be placed with both kinds of test in mind. The branches are tried in order and
// the first match decides.
uint32_t _mox_ecoff_styp_to_sec_flags(mox *, const ecoff_scnhdr *hdr, const char *) {
  uint32_t styp = hdr->s_flags;
  bool noload = (styp & STYP_NOLOAD) != 0;
  uint32_t flags = 0;
  if ((styp & (STYP_ECOFF_INIT | STYP_ECOFF_FINI | STYP_LIBLIST | STYP_RELDYN | STYP_DYNAMIC |
               STYP_TEXT | STYP_DYNSYM | STYP_DYNSTR | STYP_HASH)) ||
      styp == STYP_CONFLIC) {
    // A code section marked no-load is described as part of a shared library and does not get
    // SEC_ALLOC, so layout sorts it behind the allocated sections. The data branch below follows
    // the same pattern.
    flags = noload ? SEC_NEVER_LOAD | SEC_CODE | SEC_SHARED_LIBRARY
                   : SEC_ALLOC | SEC_LOAD | SEC_CODE;
  } else if ((styp & (STYP_DATA | STYP_RDATA | STYP_SDATA | STYP_GOT)) || styp == STYP_PDATA ||
             styp == STYP_XDATA || styp == STYP_RCONST) {
    flags = noload ? SEC_NEVER_LOAD | SEC_DATA | SEC_SHARED_LIBRARY
                   : SEC_ALLOC | SEC_LOAD | SEC_DATA;
    // Read-only data is separated from writable data here, because both share the branch above.
    // STYP_XDATA is not in the test and so stays without SEC_READONLY.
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
    // A type that no branch recognises is treated as ordinary loaded memory, so its bytes still
    // take part in layout.
    flags = SEC_ALLOC | SEC_LOAD | (noload ? SEC_NEVER_LOAD : 0);
  }
  return flags;
}

struct section_flag_row {
  const char *name;
  uint32_t flags;
};

// Flags a section receives from its name when it is created. Names outside the table get the
// default alignment and no additional flags.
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
  // A power of 4 means 16-byte alignment, the same unit to which _mox_ecoff_sizeof_headers rounds
  // the headers.
  section->alignment_power = 4;
  for (const section_flag_row &row : new_section_flags) {
    if (std::strcmp(section->name, row.name) == 0) {
      // The flags are added to those already present, so what the creator of the section set
      // beforehand survives.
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
      !ecoff_within_file(abfd, uint64_t(section->filepos) + uint64_t(offset), count)) {
    mox_set_error(mox_error_file_truncated);
    return false;
  }
  // Empty requests and negative offsets skip the file check above and go straight to the generic
  // reader, which has to judge them.
  return _mox_generic_get_section_contents(abfd, section, location, offset, count);
}

// Size of the file header, optional header and section headers together, rounded up to 16 bytes,
// so 0x158 becomes 0x160. The unused flag means the optional header is counted regardless of what
// the caller asks. The total depends on section_count, so sections must not be added once layout
// has relied on it.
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
  // Two counters run side by side from here. `sofar` advances over every section, including those
  // without bytes in the file, while `file_sofar` advances over sections with contents. A bss
  // section therefore moves the first and leaves the second alone.
  mox_vma sofar = mox_vma(_mox_ecoff_sizeof_headers(abfd, false));
  // File positions are kept wide so that a layout past 4 GiB is refused, not wrapped onto
  // the headers.
  uint64_t file_sofar = sofar;
  // The same rounding as round_up in 64 bits. It has no overflow clamp of its own; the limit test
  // after the loop judges the final position.
  auto round_file = [](uint64_t pos, uint64_t align) { return (pos + align - 1) & ~(align - 1); };

  std::vector<mox_section *> sorted;
  sorted.reserve(abfd->section_count);
  for (mox_section *s = abfd->sections; s; s = s->next) sorted.push_back(s);
  // Allocated sections come first, in address order, and the others follow. The sort is stable, so
  // sections with equal addresses keep their list order. Just the local vector is reordered; the
  // section list, and with it the order of the section headers, stays as it was.
  std::stable_sort(sorted.begin(), sorted.end(), [](const mox_section *a, const mox_section *b) {
    bool aa = (a->flags & SEC_ALLOC) != 0, ba = (b->flags & SEC_ALLOC) != 0;
    if (aa != ba) return aa;
    return a->vma < b->vma;
  });

  bool paged = (abfd->flags & D_PAGED) != 0;
  bool first_nonalloc = true;
  for (mox_section *current : sorted) {
    bool contents = (current->flags & SEC_HAS_CONTENTS) != 0;
    // For .pdata the line-number field carries the number of 8-byte entries: 0x40 bytes give 8. It
    // has to be computed before the padding below enlarges raw_size, or the padding would be
    // counted as entries.
    if (std::strcmp(current->name, ".pdata") == 0) current->line_filepos = current->raw_size / 8;

    // .lib sections and the first unallocated section of a paged file start on a page.
    if (std::strcmp(current->name, ".lib") == 0) {
      sofar = round_up(sofar, round);
      file_sofar = round_file(file_sofar, round);
    } else if (first_nonalloc && !(current->flags & SEC_ALLOC) && paged) {
      sofar = round_up(sofar, round);
      file_sofar = round_file(file_sofar, round);
      // Cleared after the first hit, so later unallocated sections follow one another with no page
      // gap.
      first_nonalloc = false;
    }

    // The shift is capped at 31, so a damaged alignment power cannot shift by more than the type
    // can hold.
    mox_vma align = mox_vma(1) << (current->alignment_power < 31 ? current->alignment_power : 31);
    sofar = round_up(sofar, align);
    if (contents) file_sofar = round_file(file_sofar, align);

    // Paged files keep offsets and addresses congruent modulo the page size.
    if (paged && (current->flags & SEC_ALLOC)) {
      // Adds the smallest gap that makes the position congruent to the address. With a 0x1000
      // page, a position of 0x1230 and an address of 0x401400, the difference is 0x4001d0, its
      // remainder 0x1d0, and the new position 0x1400 has the same page offset as the address. The
      // subtraction is unsigned and may wrap, which leaves the remainder right for a power-of-two
      // page.
      sofar += (current->vma - sofar) % round;
      if (contents) file_sofar += (current->vma - mox_vma(file_sofar)) % round;
    }

    // A loaded section without contents gets a position too, although it does not advance the file
    // counter. Other sections keep the filepos they had.
    if (current->flags & (SEC_LOAD | SEC_HAS_CONTENTS)) current->filepos = file_ptr(file_sofar);

    sofar += current->raw_size;
    if (contents) file_sofar += current->raw_size;

    // The section grows by its tail padding.
    mox_vma old_sofar = sofar;
    sofar = round_up(sofar, align);
    if (contents) file_sofar = round_file(file_sofar, align);
    // With 16-byte alignment, a section of 0x25 bytes at 0x100 ends at 0x125, is padded to 0x130
    // and now has a raw_size of 0x30. Code that needs the size as it was before layout must read
    // it earlier.
    current->raw_size += sofar - old_sofar;
  }

  // Positions are stored in 32-bit header fields, so a layout that ends beyond them is refused
  // before a position is narrowed.
  if (file_sofar > 0xffffffff) {
    mox_set_error(mox_error_file_too_big);
    return false;
  }
  // Relocation records start directly after the last section's padded contents;
  // ecoff_compute_reloc_file_positions places them, and the symbol data behind them, from this
  // point.
  ecoff->reloc_filepos = uint32_t(file_sofar);
  // Callers test this flag to run the layout once. A second run would compute the .pdata entry
  // count from the already padded size.
  abfd->output_has_begun = true;
  return true;
}

// Gives each section with relocations its place in the file and puts the symbolic header behind
// them. Returns the bytes taken by relocations, or -1 with the error set. The final link calls it
// with reserved counts; the object writer calls it again afterwards and then gets only the total
// of the records really written.
long ecoff_compute_reloc_file_positions(mox *abfd) {
  ecoff_object_state *ecoff = ecoff_data(abfd);
  const ecoff_backend_table *be = ecoff_backend(abfd);
  if (ecoff->linker) {
    // The final link wrote the records and tables where it placed them; a section may have
    // written fewer records than it was given room for.
    uint64_t total = 0;
    for (mox_section *current = abfd->sections; current; current = current->next)
      total += uint64_t(current->reloc_count) * be->external_reloc_size;
    return long(total);
  }
  // Relocations lie behind the contents, so the contents must have been placed first. If contents
  // were written earlier, the layout already exists and is reused.
  if (!abfd->output_has_begun && !ecoff_compute_section_file_positions(abfd)) return -1;

  uint64_t reloc_base = ecoff->reloc_filepos;
  uint64_t reloc_size = 0;
  for (mox_section *current = abfd->sections; current; current = current->next) {
    // A count of zero gets position 0, so the section header does not point at another section's
    // records.
    if (current->reloc_count == 0) {
      current->rel_filepos = 0;
    } else {
      uint64_t relsize = uint64_t(current->reloc_count) * be->external_reloc_size;
      current->rel_filepos = file_ptr(reloc_base);
      reloc_base += relsize;
      reloc_size += relsize;
    }
  }
  // With records of 8 bytes and relocations starting at 0x2000, sections of 3 and 5 records go to
  // 0x2000 and 0x2018, and the symbols to 0x2040. In a paged executable with 0x1000 pages the
  // symbols would move up to 0x3000.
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

// Writes bytes into a section of the output. The first call fixes the layout of the whole file, so
// section sizes, flags and alignments have to be settled before contents are written for the first
// time.
bool _mox_ecoff_set_section_contents(mox *abfd, mox_section *section, const void *location,
                                     file_ptr offset, mox_size_type count) {
  if (!abfd->output_has_begun && !ecoff_compute_section_file_positions(abfd)) return false;

  // A .lib section's load address counts its entries; each entry's first word is its
  // length in words.
  if (std::strcmp(section->name, ".lib") == 0 && count != 0) {
    const uint8_t *rec = static_cast<const uint8_t *>(location);
    size_t left = count;
    bool exact = false;
    // Steps through the entries by their own length words. If 24 bytes hold two entries whose
    // first word is 3, each takes 12 bytes, lma rises by 2 and nothing is left over. The count is
    // added to lma on every call, so writing the same entries twice counts them twice.
    while (left >= 4) {
      uint64_t len = uint64_t(mox_get_32(abfd, rec)) * 4;
      if (len == 0) break;  // would never advance
      // Counted before the length is checked against the bytes left, so an entry that runs past
      // the written data still counts as one.
      ++section->lma;
      if (len > left) break;  // runs past the bytes written
      rec += len;
      left -= size_t(len);
      exact = left == 0;
    }
    MOX_ASSERT(exact);
  }

  // An empty write succeeds even for a section without contents, but it comes after the layout
  // step, which it can therefore trigger.
  if (count == 0) return true;
  if (!(section->flags & (SEC_LOAD | SEC_HAS_CONTENTS))) {
    mox_set_error(mox_error_no_contents);
    return false;
  }
  // The offset is relative to the section, whose filepos the layout has set by now. A failed seek
  // and a short write are both reported as false.
  if (mox_seek(abfd, section->filepos + offset, SEEK_SET) != 0) return false;
  return mox_write(location, 1, count, abfd) == count;
}

// ---------------------------------------------------------------------------------------
// gp value, small-data limit and register masks

static bool ecoff_object_handle(mox *abfd) {
  // Guards the public functions below. An archive keeps a mox_archive_data in the same tdata
  // field, so the flavour alone is not enough: without the format test ecoff_data would read an
  // archive's data as an object's.
  if (mox_get_flavour(abfd) != mox_target_ecoff_flavour || abfd->format != mox_object ||
      !abfd->tdata) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  return true;
}

// Returns 0 both for an unsuitable handle and for a gp that has not been set; the error tells the
// two apart.
mox_vma mox_ecoff_get_gp_value(mox *abfd) {
  if (!ecoff_object_handle(abfd)) return 0;
  return ecoff_data(abfd)->gp;
}

// A nonzero value set before the final link is kept by it. Zero stands for "not set" there and
// makes the link look up _gp or derive a value.
bool mox_ecoff_set_gp_value(mox *abfd, mox_vma gp_value) {
  if (!ecoff_object_handle(abfd)) return false;
  ecoff_data(abfd)->gp = gp_value;
  return true;
}

// Replaces the register masks. A null `cprmask` leaves the four coprocessor masks unchanged, so a
// caller can set the other two alone.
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

// Hands out the tables the object itself uses, not a copy, so changes made through the pointer
// reach the written file.
ecoff_debug_tables *mox_ecoff_debug_tables(mox *abfd) {
  if (!ecoff_object_handle(abfd)) return nullptr;
  return &ecoff_data(abfd)->debug_info;
}

// Copies the structure but not the arrays it points to, so those arrays must live until the object
// has been written. The external tables and their counts are cleared and rebuilt by the object
// writer from the output symbols, so what is supplied for them here is not used there.
bool mox_ecoff_set_debug_tables(mox *abfd, const ecoff_debug_tables *tables) {
  if (!ecoff_object_handle(abfd) || abfd->direction != write_direction) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  ecoff_data(abfd)->debug_info = *tables;
  return true;
}

const ecoff_debug_swap_ops *mox_ecoff_debug_swap(const mox *abfd) {
  if (mox_get_flavour(abfd) != mox_target_ecoff_flavour) return nullptr;
  return ecoff_backend(abfd)->debug_swap;
}

// Gives a symbol the external record it will be written with. The record is stored in the byte
// layout of the symbol's own file and allocated from that file's memory. `sym` must really be an
// ECOFF symbol, because it is treated as an ecoff_canon_symbol.
bool mox_ecoff_set_symbol_external(mox_symbol *sym, const ecoff_ext_sym *ext) {
  mox *abfd = sym->the_mox;
  const ecoff_debug_swap_ops *swap = abfd ? mox_ecoff_debug_swap(abfd) : nullptr;
  if (!swap) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  auto *native = static_cast<uint8_t *>(mox_alloc(abfd, swap->external_ext_size));
  if (!native) return false;
  swap->swap_ext_out(abfd, ext, native);
  ecoff_canon_symbol *esym = ecoffsymbol(sym);
  // Being non-local and having a native record are the two conditions under which ecoff_get_extr
  // decodes the stored record; otherwise it would skip the symbol or make up a plain one.
  esym->local = false;
  esym->native = native;
  return true;
}

// The variants reached through ecoff_gp_ops are more lenient than the public ones: without private
// data a read gives 0 and a write is ignored, and neither sets an error.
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

const mox_gp_ops ecoff_gp_ops = {_mox_ecoff_get_gp_size, _mox_ecoff_set_gp_size,
                                 _mox_ecoff_get_gp_value, _mox_ecoff_set_gp_value};

// ---------------------------------------------------------------------------------------
// Private-data copy

static bool is_ecoff_symbol(const mox_symbol *sym) {
  // The test looks at the file the symbol belongs to, not at the output. An output's symbol list
  // may contain symbols from other formats, and those must not be treated as ecoff_canon_symbol.
  return sym && sym->the_mox && mox_get_flavour(sym->the_mox) == mox_target_ecoff_flavour;
}

// Carries gp, register masks and version stamp from one ECOFF file to another and then decides
// what happens to the debugging tables. A pair that is not ECOFF on both sides, or lacks private
// data, is no error: there is nothing to copy.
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

  // One surviving local symbol is enough to keep the local tables, as they are carried over whole
  // and not symbol by symbol.
  bool local = false;
  for (unsigned i = 0; i < obfd->symcount && !local; i++) {
    mox_symbol *sym = obfd->outsymbols[i];
    if (is_ecoff_symbol(sym) && ecoffsymbol(sym)->native && ecoffsymbol(sym)->local) local = true;
  }

  if (local) {
    // Local symbols survive, so the local tables go along; externals are rebuilt.
    ecoff_symbolic_header &oh = oinfo->symbolic_header;
    // Counts and pointers are copied, not the bytes behind them. The output then shares the
    // input's tables, so the input and its memory must stay alive until the output has been
    // written. A count must travel with its pointer, or the writer would read the wrong amount.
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
      // Local symbols, symbols of other formats and symbols without a record have no external
      // record to repair.
      if (!is_ecoff_symbol(sym) || !ecoffsymbol(sym)->native || ecoffsymbol(sym)->local) continue;
      mox *owner = sym->the_mox;
      const ecoff_debug_swap_ops *swap = ecoff_backend(owner)->debug_swap;
      // The record is rewritten in place, so the change is also visible through the input file
      // that owns the symbol. A caller that copies one input twice sees it the second time.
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
  // Called back by mox_ecoff_debug_externals for the output symbols. A symbol without an ECOFF
  // record gets a minimal global one, unless it is a debugging, local or section symbol, which is
  // left out. The file index of -1 says it belongs to no file descriptor.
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
  // Local symbols travel in the local tables, so writing them here too would list them twice.
  if (csym->local) return false;
  mox *input = sym->the_mox;
  // The record is decoded with the back end of the file the symbol came from, since its byte order
  // may differ from the output's.
  ecoff_backend(input)->debug_swap->swap_ext_in(input, csym->native, esym);
  // A symbol defined since (by the link) is no longer undefined.
  if ((esym->asym.sc == scUndefined || esym->asym.sc == scSUndefined) &&
      !mox_is_und_section(sym->section))
    esym->asym.sc = scAbs;
  // After a merge the input's file numbers no longer hold for the output; if ifdmap[2] is 7, a
  // record of file 2 becomes one of file 7. Without a map, as in a plain copy, the number is kept.
  if (esym->ifd != -1 && input->tdata) {
    const ecoff_debug_tables *idebug = &ecoff_data(input)->debug_info;
    if (idebug->ifdmap && esym->ifd >= 0 && uint32_t(esym->ifd) < idebug->symbolic_header.ifd_max)
      esym->ifd = idebug->ifdmap[esym->ifd];
  }
  return true;
}

// The index is parked in the symbol for write_section_relocs, which reads it back as the record's
// symbol number. For that reason the externals have to be built before relocations are written.
static void ecoff_set_index(mox_symbol *sym, int32_t index) { sym->udata.i = mox_vma(index); }

// The external tables the writer builds with the C allocator, freed on every way out.
struct rebuilt_externals {
  ecoff_debug_tables *debug;
  // Clears the counts along with the pointers, so the symbolic header does not announce tables
  // that have just been freed.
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
  // Encodes the relocations into one buffer and writes it at rel_filepos, which
  // ecoff_compute_reloc_file_positions must have set. Nothing is written if a single relocation
  // cannot be expressed.
  const ecoff_backend_table *be = ecoff_backend(abfd);
  size_t extsize = be->external_reloc_size;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[current->reloc_count * extsize]);
  if (!buf) {
    mox_set_error(mox_error_no_memory);
    return false;
  }
  for (unsigned i = 0; i < current->reloc_count; i++) {
    const mox_reloc_entry *reloc = current->orelocation ? current->orelocation[i] : nullptr;
    // A relocation needs both a symbol and a type to be encoded, so a gap in the array stops the
    // write.
    if (!reloc || !reloc->sym_ptr_ptr || !*reloc->sym_ptr_ptr || !reloc->howto) {
      mox_set_error(mox_error_bad_value);
      return false;
    }
    const mox_symbol *sym = *reloc->sym_ptr_ptr;
    ecoff_internal_reloc in{};
    // Records hold addresses, while the relocation in memory counts from the start of its section;
    // ecoff_slurp_reloc_table subtracts the same vma when it reads. A relocation at 0x10 in a
    // section at 0x4000 is written as 0x4010.
    in.r_vaddr = current->vma + reloc->address;
    in.r_type = reloc->howto->type;
    if (!(sym->flags & BSF_SECTION_SYM)) {
      in.r_extern = true;
      in.r_symndx = uint32_t(sym->udata.i);
    } else {
      in.r_extern = false;
      // A relocation against a section is written as a number from the fixed name table, so
      // sections with other names cannot be the target of one.
      int num = sym->section ? ecoff_section_reloc_number(sym->section->name) : -1;
      if (num < 0) {
        mox_set_error(mox_error_nonrepresentable_section);
        return false;
      }
      in.r_symndx = unsigned(num);
    }
    // The back end gets the last word on the record after the common fields are filled in and
    // before it is turned into bytes; both the generic and the internal form are still at hand.
    be->adjust_reloc_out(abfd, reloc, &in);
    be->swap_reloc_out(abfd, &in, buf.get() + i * extsize);
  }
  size_t total = current->reloc_count * extsize;
  return mox_seek(abfd, current->rel_filepos, SEEK_SET) == 0 &&
         mox_write(buf.get(), 1, total, abfd) == total;
}

// Writes the file around contents that are already in place: section headers first, gathering the
// size totals, then the file and optional headers, then externals, relocations and debugging
// tables unless the final link has written those. The closing steps make sure the file is long
// enough for its layout.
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

  // Has to come before the headers, which record the relocation and symbol positions it computes.
  // It also runs the layout if no contents have been written so far.
  long reloc_size = ecoff_compute_reloc_file_positions(abfd);
  if (reloc_size < 0) return false;

  // Sections are numbered from 1 in list order, the order in which their headers follow.
  int count = 1;
  for (mox_section *s = abfd->sections; s; s = s->next) s->target_index = count++;

  bool paged = (abfd->flags & D_PAGED) != 0;
  // In a paged file the headers are counted as part of the text, so the text total starts with
  // their size.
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
    // For .lib the address fields have another use: lma holds the number of entries counted by
    // _mox_ecoff_set_section_contents, and the virtual address is written as 0.
    sh.s_paddr = current->lma;
    sh.s_vaddr = is_lib ? 0 : current->vma;
    sh.s_size = current->raw_size;
    sh.s_scnptr = (current->flags & (SEC_LOAD | SEC_HAS_CONTENTS)) ? uint32_t(current->filepos) : 0;
    sh.s_relptr = uint32_t(current->rel_filepos);
    // The entry count that layout stored for .pdata goes out in the line-number pointer, and other
    // sections write 0 there.
    sh.s_lnnoptr = std::strcmp(current->name, ".pdata") == 0 ? uint32_t(current->line_filepos) : 0;
    sh.s_nreloc = current->reloc_count;
    sh.s_nlnno = 0;
    sh.s_flags = ecoff_sec_to_styp_flags(current->name, current->flags);
    if (be->coff.swap_scnhdr_out(abfd, &sh, scnbuf.data()) == 0) return false;
    if (mox_write(scnbuf.data(), 1, scnbuf.size(), abfd) != scnbuf.size()) return false;

    switch (section_size_class(sh.s_flags)) {
      case class_text:
        text_size += current->raw_size;
        // The start is the lowest address of the class. The separate flag is needed because 0 is a
        // legitimate address and cannot double as "none so far".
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
  // The symbol-count field carries the size of the symbolic header, not the number of symbols; the
  // real counts are in that header.
  fh.f_nsyms = has_syms ? ECOFF_SYMHDR_SIZE : 0;
  fh.f_opthdr = be->coff.aoutsz;
  fh.f_flags = F_LNNO;
  // This flag states that relocations are absent, as F_LSYMS below states that symbols are, so
  // both are set in the empty case.
  if (reloc_size == 0) fh.f_flags |= F_RELFLG;
  if (!has_syms) fh.f_flags |= F_LSYMS;
  if (abfd->flags & EXEC_P) fh.f_flags |= F_EXEC;
  fh.f_flags |= mox_big_endian(abfd) ? F_AR32W : F_AR32WR;

  ecoff_aouthdr ah{};
  ah.magic = paged ? ECOFF_AOUT_ZMAGIC : ECOFF_AOUT_OMAGIC;
  ah.vstamp = uint16_t(debug->symbolic_header.vstamp);
  // Paged sizes are rounded up and starts rounded down to page boundaries, so the described ranges
  // cover whole pages. Other files state the exact sums.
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

  // After a final link the externals, relocations and debugging tables are already in the file,
  // and building them again from the output symbols would overwrite them.
  if (!ecoff->linker) {
    debug->symbolic_header.iext_max = 0;
    debug->symbolic_header.iss_ext_max = 0;
    debug->external_ext = debug->external_ext_end = nullptr;
    debug->ssext = debug->ssext_end = nullptr;
    // Takes charge after the pointers were cleared, so its destructor frees what the calls below
    // allocate and not tables handed in by someone else.
    rebuilt_externals owner{debug};
    // Must come before the relocations: it is here that ecoff_set_index stores the symbol numbers
    // they refer to.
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
    // The last byte before the symbol position is read and written back, so existing contents keep
    // their value. If the file is shorter, the read fails, a zero is written instead and the file
    // grows to the required length.
    if (mox_seek(abfd, file_ptr(ecoff->sym_filepos) - 1, SEEK_SET) != 0) return false;
    if (mox_read(&c, 1, 1, abfd) != 1) c = 0;
    // The read moved the stream on by one byte, and a stream used for both needs a repositioning
    // between reading and writing anyway.
    if (mox_seek(abfd, file_ptr(ecoff->sym_filepos) - 1, SEEK_SET) != 0) return false;
    if (mox_write(&c, 1, 1, abfd) != 1) return false;
  }

  // Layout grows each section by its alignment padding; when nothing is written after the
  // last section, the file must still reach the end of that padding, or a reader finds the
  // section cut short.
  file_ptr contents_end = 0;
  for (mox_section *current = abfd->sections; current; current = current->next)
    if ((current->flags & SEC_HAS_CONTENTS) && current->raw_size != 0)
      contents_end = std::max(contents_end, current->filepos + file_ptr(current->raw_size));
  if (contents_end > 0) {
    FILE *stream = mox_cache_lookup(abfd);
    struct stat st;
    // Buffered bytes would be missing from the size the system reports, so the stream is flushed
    // before the file is measured.
    if (stream == nullptr || std::fflush(stream) != 0 || mox_stat(abfd, &st) != 0) return false;
    // The size is that of the whole underlying file, whereas contents_end counts from this
    // object's start, hence the subtraction of the origin.
    if (file_ptr(st.st_size) - abfd->origin < contents_end) {
      const uint8_t zero = 0;
      // One byte at the last position is enough to extend the file; the gap before it reads as
      // zeros.
      if (mox_seek(abfd, contents_end - 1, SEEK_SET) != 0) return false;
      if (mox_write(&zero, 1, 1, abfd) != 1) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Reading relocations

bool ecoff_slurp_reloc_table(mox *abfd, mox_section *section, mox_symbol **symbols) {
  // Nothing to do when the table was read earlier or is empty. Constructor relocations are kept in
  // a chain in memory and are handled by _mox_ecoff_canonicalize_reloc.
  if (section->relocation || section->reloc_count == 0 || (section->flags & SEC_CONSTRUCTOR))
    return true;
  const ecoff_backend_table *be = ecoff_backend(abfd);
  // The symbols come first because the number of externals, against which symbol indexes are
  // checked below, is taken from the symbolic header.
  if (!_mox_ecoff_slurp_symbol_table(abfd)) return false;
  ecoff_object_state *ecoff = ecoff_data(abfd);

  size_t extsize = be->external_reloc_size;
  uint64_t total = uint64_t(section->reloc_count) * extsize;
  // Checked before the array of entries is allocated, so a damaged count cannot demand memory for
  // records that the file does not contain.
  if (section->rel_filepos < 0 ||
      !ecoff_within_file(abfd, uint64_t(section->rel_filepos), total)) {
    mox_set_error(mox_error_wrong_format);
    return false;
  }
  mox_reloc_entry *relocs = static_cast<mox_reloc_entry *>(
      mox_alloc(abfd, section->reloc_count * sizeof(mox_reloc_entry)));
  if (!relocs) return false;
  std::unique_ptr<uint8_t[]> external;
  if (!read_new_table(abfd, uint64_t(section->rel_filepos), total, &external,
                      mox_error_wrong_format)) {
    mox_release(abfd, relocs);
    return false;
  }

  uint32_t ext_count = ecoff->debug_info.symbolic_header.iext_max;
  mox_section **by_number = ecoff->reloc_sections;
  // The table from section number to section belongs to the file and is built once, so later
  // sections reuse it. Sections created afterwards with a known name are not picked up by it.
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
        // The section bytes hold the full address of the target, so subtracting the section's vma
        // leaves an offset: a stored 0x2010 against a section at 0x2000 means 0x10 into it. The
        // unsigned wrap is intended.
        rptr->addend = 0 - sec->vma;
      }
    }
    if (bad) {
      mox_set_error(mox_error_bad_value);
      mox_release(abfd, relocs);
      return false;
    }
    rptr->address = in.r_vaddr - section->vma;
    // The back end completes the entry from the decoded record and may reject it, in which case
    // the partly filled array is released.
    if (!be->adjust_reloc_in(abfd, &in, rptr)) {
      mox_release(abfd, relocs);
      return false;
    }
  }
  // The array is attached to the section when every record has been accepted. After a failure the
  // section still looks unread, so a later call tries again.
  section->relocation = relocs;
  return true;
}

// Fills `relptr` with pointers and a closing null, so the caller needs room for one more than the
// relocation count. Returns the count, or -1 if the table cannot be read. The entries stay owned
// by the file or the constructor chain.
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
// The remaining characters of the 16-character member name: a marker and the header byte order at
// 10 and 11, a marker and the object byte order at 12 and 13, and the two closing characters at 14
// and 15. Big-endian headers with little-endian objects end in "EBEL_ ".
constexpr unsigned ARMAP_HEADER_MARKER_INDEX = 10;
constexpr unsigned ARMAP_HEADER_ENDIAN_INDEX = 11;
constexpr unsigned ARMAP_OBJECT_MARKER_INDEX = 12;
constexpr unsigned ARMAP_OBJECT_ENDIAN_INDEX = 13;
constexpr unsigned ARMAP_END_INDEX = 14;
constexpr char ARMAP_MARKER = 'E';
constexpr char ARMAP_BIG_ENDIAN = 'B';
constexpr char ARMAP_LITTLE_ENDIAN = 'L';
constexpr char ARMAP_END[] = "_ ";

// Computes a name's home slot and its probe step; the map writer and the archive search must agree
// on it bit for bit. The step is odd, so in a power-of-two table it reaches every slot. In a table
// of 8, "a" has home slot 6 and step 5, which visits 6, 3, 0, 5, 2, 7, 4 and 1.
unsigned ecoff_armap_hash(const char *s, unsigned *rehash, unsigned size, unsigned hlog) {
  // Characters are widened as signed values, whatever the platform's plain char is, so names with
  // bytes above 127 hash alike everywhere.
  uint32_t hash = uint32_t(int32_t(static_cast<signed char>(*s)));
  if (*s != '\0')
    for (++s; *s != '\0'; ++s)
      hash = uint32_t(int32_t(static_cast<signed char>(*s))) + ((hash << 5) | (hash >> 27));
  hash *= 0x9dd68ab5u;
  *rehash = (hash & (size - 1)) | 1;
  // A table of one slot has a logarithm of 0, and shifting a 32-bit value by 32 is undefined.
  if (hlog == 0) return 0;
  return hash >> (32 - hlog);
}

// Words of the map in the header byte order, decoded in place: the map has two for every
// slot of a table that can have a million slots.
static inline uint32_t armap_word(const uint8_t *p, bool big) {
  return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
             : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Counterpart of armap_word. Byte i counts from the low end, so in big order 0x01020304 is stored
// as 01 02 03 04.
static inline void put_armap_word(uint32_t v, uint8_t *p, bool big) {
  for (int i = 0; i < 4; i++) p[big ? 3 - i : i] = uint8_t(v >> (8 * i));
}

static bool is_ecoff_armap_name(const mox *abfd, const char *name) {
  // The prefix comes from the back end, so a map made for another back end is not recognised.
  // `name` must hold at least 16 readable characters.
  return std::strncmp(name, ecoff_backend(abfd)->armap_start, ARMAP_START_LENGTH) == 0 &&
         name[ARMAP_HEADER_MARKER_INDEX] == ARMAP_MARKER &&
         (name[ARMAP_HEADER_ENDIAN_INDEX] == ARMAP_BIG_ENDIAN ||
          name[ARMAP_HEADER_ENDIAN_INDEX] == ARMAP_LITTLE_ENDIAN) &&
         name[ARMAP_OBJECT_MARKER_INDEX] == ARMAP_MARKER &&
         (name[ARMAP_OBJECT_ENDIAN_INDEX] == ARMAP_BIG_ENDIAN ||
          name[ARMAP_OBJECT_ENDIAN_INDEX] == ARMAP_LITTLE_ENDIAN) &&
         std::strncmp(name + ARMAP_END_INDEX, ARMAP_END, 2) == 0;
}

// Looks at the first member's name to decide what kind of map the archive has. End of file or an
// ordinary first member means no map and is a success; a COFF-style map goes to mox_slurp_armap;
// an ECOFF map is loaded, checked as a whole and turned into a symbol list.
bool _mox_ecoff_slurp_armap(mox *abfd) {
  char nextname[17];
  size_t got = mox_read(nextname, 1, 16, abfd);
  if (got == 0) {
    abfd->has_armap = false;
    return true;
  }
  if (got != 16) return false;
  // The name was just a look ahead. The position goes back to the start of the member header, from
  // which the header reader or the next reader has to begin.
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
  // Eight bytes are the minimum, for the slot count and the string size. The size is also checked
  // against the file before it is used for an allocation.
  if (parsed_size < 8 || here < 0 ||
      !ecoff_within_file(abfd, uint64_t(here), uint64_t(parsed_size))) {
    mox_set_error(mox_error_malformed_archive);
    return false;
  }
  // This buffer outlives the function: the symbol names point into it, and the archive search
  // probes the hash table in it. It is released here only on failure.
  uint8_t *raw = static_cast<uint8_t *>(mox_alloc(abfd, size_t(parsed_size)));
  if (!raw) return false;
  if (mox_read(raw, 1, size_t(parsed_size), abfd) != size_t(parsed_size)) {
    if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_malformed_archive);
    mox_release(abfd, raw);
    return false;
  }

  // Everything the map claims must lie inside the member.
  const bool big = mox_header_big_endian(abfd);
  auto word = [big](const uint8_t *p) { return armap_word(p, big); };
  uint64_t size = uint64_t(parsed_size);
  uint32_t count = word(raw);
  // The mask arithmetic of the probing needs a power of two. For a member of 50 bytes, (50 - 8) /
  // 8 allows 5 slots, so a count of 4 passes and leaves 50 - 8 - 32 = 10 bytes for the names.
  bool ok = count != 0 && (count & (count - 1)) == 0 && uint64_t(count) <= (size - 8) / 8;
  uint32_t stringsize = 0;
  const uint8_t *hashtable = raw + 4;
  const char *strings = nullptr;
  if (ok) {
    stringsize = word(hashtable + 8 * uint64_t(count));
    ok = uint64_t(stringsize) <= size - 8 - 8 * uint64_t(count);
    strings = reinterpret_cast<const char *>(hashtable + 8 * uint64_t(count) + 4);
    // With a zero as the last byte, a name that starts inside the string area also ends inside it,
    // so later string comparisons need no length.
    if (ok && stringsize != 0) ok = strings[stringsize - 1] == '\0';
  }
  symindex symcount = 0;
  for (uint32_t i = 0; ok && i < count; i++) {
    if (word(hashtable + 8 * i + 4) == 0) continue;
    // Checked for occupied slots, since an empty slot's string offset carries no meaning.
    if (word(hashtable + 8 * i) >= stringsize) ok = false;
    ++symcount;
  }
  if (!ok) {
    mox_set_error(mox_error_malformed_archive);
    mox_release(abfd, raw);
    return false;
  }

  mox_archive_data *ardata = mox_ardata(abfd);
  ardata->tdata = raw;
  // An archive map without symbols still gets one element, which keeps the size of the allocation
  // above zero.
  carsym *symdefs = static_cast<carsym *>(mox_alloc(abfd, (symcount ? symcount : 1) * sizeof(carsym)));
  if (!symdefs) {
    // The pointer is withdrawn before its memory is released, so the archive data does not keep a
    // dangling map.
    ardata->tdata = nullptr;
    mox_release(abfd, raw);
    return false;
  }
  carsym *s = symdefs;
  // A second pass over the same slots, now filling in the entries. It skips by the same test as
  // the counting pass, so exactly `symcount` entries are written, in slot order rather than by
  // name.
  for (uint32_t i = 0; i < count; i++) {
    uint32_t file_offset = word(hashtable + 8 * i + 4);
    if (file_offset == 0) continue;
    s->name = strings + word(hashtable + 8 * i);
    s->file_offset = file_offset;
    ++s;
  }
  ardata->symdefs = symdefs;
  ardata->symdef_count = symcount;

  file_ptr first = mox_tell(abfd);
  // Archive members start at even positions: a map that ends at 151 is followed by a member at
  // 152.
  ardata->first_file_filepos = first + (first % 2);
  abfd->has_armap = true;
  return true;
}

// Copies TEXT into FIELD without its terminating zero; the rest of FIELD stays blank.
static void put_field(char *field, size_t width, const char *text) {
  size_t len = std::strlen(text);
  std::memcpy(field, text, len < width ? len : width);
}

// Writes the map as the first member of the archive. `map` must list the symbols grouped by member
// in archive order, and `stridx` is the total length of their names with terminators. `elength` is
// the room taken by the long-name member, which shifts the members behind it.
bool _mox_ecoff_write_armap(mox *abfd, unsigned elength, mox_armap_out_entry *map,
                            unsigned orl_count, int stridx) {
  unsigned hashsize = 1, hashlog = 0;
  // Picks the smallest power of two above twice the symbol count, so the table is less than half
  // full and a probe meets an empty slot. Three symbols give 8 slots with a logarithm of 3; no
  // symbols give one slot with a logarithm of 0.
  while (uint64_t(hashsize) <= 2 * uint64_t(orl_count)) {
    hashsize <<= 1;
    ++hashlog;
  }
  // One byte of padding makes the string area even, and with it the whole member. Names of 11
  // bytes become 12, and with 8 slots the map then takes 8 + 64 + 12 = 84 bytes.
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
  // If the time cannot be determined it counts as 0. The 60 seconds added below leave room for the
  // modification time to advance while the rest of the archive is written.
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

  // The whole contents are laid out in memory and written at once.
  const bool big = mox_header_big_endian(abfd);
  auto put = [big](uint32_t v, uint8_t *p) { put_armap_word(v, p, big); };
  auto get = [big](const uint8_t *p) { return armap_word(p, big); };
  // The names as given, should they not add up to the string size.
  uint64_t names_size = 0;
  for (unsigned i = 0; i < orl_count; i++) names_size += std::strlen(*map[i].name) + 1;
  // The buffer is sized by the real lengths of the names, so the copy loop at the end stays inside
  // it even when `stridx` disagrees. It starts out zeroed, which marks the slots as empty.
  std::vector<uint8_t> contents(size_t(8 + 8 * uint64_t(hashsize) + names_size + padit), 0);
  put(hashsize, &contents[0]);
  uint8_t *hashtable = &contents[4];
  // Member positions: past the magic, this member and the long-name member.
  uint64_t firstreal = MOX_SARMAG + MOX_AR_HDR_SIZE + mapsize + elength;
  mox *current = abfd->archive_head;
  mox *last_elt = current;
  for (unsigned i = 0; i < orl_count; i++) {
    // Symbols of the same member share its position. On a change of member the walk goes forward
    // until it reaches the new one, adding the size of each member it passes; it cannot go back,
    // which is why the entries must be in archive order.
    if (map[i].abfd != last_elt) {
      do {
        if (!current || !current->arelt_data) {
          MOX_ASSERT(false);
          mox_set_error(mox_error_invalid_operation);
          return false;
        }
        // From 200, a member of 101 bytes with its 60-byte header leads to 361, and the next line
        // moves that to the even position 362.
        firstreal += uint64_t(arelt_size(current)) + MOX_AR_HDR_SIZE;
        firstreal += firstreal % 2;
        current = current->next;
      } while (current != map[i].abfd);
    }
    last_elt = current;

    unsigned rehash;
    unsigned hash = ecoff_armap_hash(*map[i].name, &rehash, hashsize, hashlog);
    // A nonzero member position marks a slot as taken. On a collision the search steps on until it
    // finds a free slot, the same path the archive search follows when it looks for the name.
    if (get(&hashtable[size_t(hash) * 8 + 4]) != 0) {
      unsigned srch = (hash + rehash) & (hashsize - 1);
      while (srch != hash && get(&hashtable[size_t(srch) * 8 + 4]) != 0)
        srch = (srch + rehash) & (hashsize - 1);
      MOX_ASSERT(srch != hash);
      hash = srch;
    }
    // The name index is the caller's offset into the string area. It has to match the place where
    // the loop below copies the name, which is the running sum of the preceding lengths.
    put(uint32_t(map[i].namidx), &hashtable[size_t(hash) * 8]);
    put(uint32_t(firstreal), &hashtable[size_t(hash) * 8 + 4]);
  }

  put(uint32_t(stringsize), &contents[4 + size_t(hashsize) * 8]);
  uint8_t *strings = &contents[8 + size_t(hashsize) * 8];
  size_t at = 0;
  for (unsigned i = 0; i < orl_count; i++) {
    size_t len = std::strlen(*map[i].name) + 1;
    std::memcpy(strings + at, *map[i].name, len);  // within names_size
    at += len;
  }
  // The padding byte, when there is one, is already zero.
  return mox_write(contents.data(), 1, contents.size(), abfd) == contents.size();
}

// Recognises an archive and loads its map and long names. Returns the target when it matches and
// null otherwise, leaving the file's private data and map flag as they were found.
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

  // Kept so that a failed attempt can be undone; the file may still be examined as some other
  // format.
  void *otdata = abfd->tdata;
  bool ohas_armap = abfd->has_armap;
  mox_archive_data *ardata = mox_zalloc_new<mox_archive_data>(abfd);
  if (!ardata) return nullptr;
  abfd->tdata = ardata;
  // The first member follows the magic directly unless a map or name table moves this on.
  ardata->first_file_filepos = MOX_SARMAG;

  auto give_up = [&]() -> const mox_target * {
    mox_release(abfd, ardata);
    abfd->tdata = otdata;
    abfd->has_armap = ohas_armap;
    return nullptr;
  };

  // The order follows the file: the map is the first member, and the table of long names comes
  // after it.
  if (!_mox_ecoff_slurp_armap(abfd) || !_mox_slurp_extended_name_table(abfd)) return give_up();

  // A map built for objects of another vector makes this the wrong archive format.
  if (abfd->has_armap) {
    mox *first = mox_openr_next_archived_file(abfd, nullptr);
    if (first) {
      first->target_defaulted = false;
      // The first member speaks for the archive. If it is an object of another vector the archive
      // is refused; if it is not an object at all, the archive is accepted.
      if (mox_check_format(first, mox_object) && first->xvec != abfd->xvec) {
        _mox_archive_close_and_cleanup(abfd);  // closes the member with the cache
        give_up();
        // Set after the clean-up, so that nothing done there can replace the reason given to the
        // caller.
        mox_set_error(mox_error_wrong_format);
        return nullptr;
      }
    }
  }
  return abfd->xvec;
}

// ---------------------------------------------------------------------------------------
// The link back end: the hash table, adding the externals of objects, the archive search
// through the ECOFF map, and the final link.

mox_hash_entry *ecoff_link_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                        const char *string) {
  // The caller may pass storage of its own, as a table with a larger entry type would; memory is
  // taken from the table only when none is given. The generic part is initialised first, then the
  // ECOFF fields.
  if (!entry)
    entry = static_cast<mox_hash_entry *>(mox_hash_allocate(table, sizeof(ecoff_link_hash_entry)));
  if (!entry) return nullptr;
  entry = _mox_link_hash_newfunc(entry, table, string);
  if (entry) {
    ecoff_link_hash_entry *h = reinterpret_cast<ecoff_link_hash_entry *>(entry);
    // An index of -1 means the symbol has not been written. A null `abfd` means no ECOFF input has
    // described it, in which case ecoff_link_write_external makes up the record.
    h->indx = -1;
    h->abfd = nullptr;
    h->esym = ecoff_ext_sym{};
    h->written = 0;
    h->small = 0;
  }
  return entry;
}

// Creates a generic link table whose entries are built by ecoff_link_hash_newfunc. That makes it
// valid for the code below to treat an entry of this table as an ecoff_link_hash_entry.
mox_link_hash_table *_mox_ecoff_mox_link_hash_table_create(mox *abfd) {
  mox_link_hash_table *ret =
      static_cast<mox_link_hash_table *>(mox_alloc(abfd, sizeof(mox_link_hash_table)));
  if (!ret) return nullptr;
  if (!_mox_link_hash_table_init(ret, abfd, ecoff_link_hash_newfunc)) {
    mox_release(abfd, ret);
    return nullptr;
  }
  return ret;
}

static bool is_defined(const mox_link_hash_entry *h) {
  return h->type == mox_link_hash_defined || h->type == mox_link_hash_defweak;
}

// The output address of a defined entry; a definition in a section that goes nowhere keeps
// its value.
static mox_vma defined_address(const mox_link_hash_entry *h) {
  const mox_section *sec = h->u.def.section;
  mox_vma value = h->u.def.value;
  // A value of 0x10 in an input section placed 0x200 into an output section at 0x400000 gives
  // 0x400210.
  if (sec && sec->output_section) value += sec->output_section->vma + sec->output_offset;
  return value;
}

namespace {

// The external symbols and strings of an input: its own tables when they are in memory,
// else buffers read for the occasion.
struct ecoff_externals {
  // These pointers refer either to the input's own tables or to the buffers held below, so they
  // must not be used after this structure is gone. Code that reads them need not know which case
  // applies.
  const uint8_t *ext = nullptr;
  const char *ssext = nullptr;
  uint32_t count = 0;
  uint32_t ss_size = 0;
  std::unique_ptr<uint8_t[]> ext_buf;
  std::unique_ptr<uint8_t[]> ss_buf;
};

bool read_externals(mox *abfd, ecoff_externals *x) {
  ecoff_object_state *ecoff = ecoff_data(abfd);
  const ecoff_symbolic_header &h = ecoff->debug_info.symbolic_header;
  const size_t ext_size = ecoff_backend(abfd)->debug_swap->external_ext_size;
  x->count = h.iext_max;
  x->ss_size = h.iss_ext_max;
  // raw_syments says that the tables are already in memory and can be borrowed; otherwise the
  // externals and their strings are read separately, without loading the local tables.
  if (ecoff->raw_syments) {
    x->ext = ecoff->debug_info.external_ext;
    x->ssext = ecoff->debug_info.ssext;
  } else {
    uint64_t esize = uint64_t(x->count) * ext_size;
    if (esize != 0) {
      x->ext = read_new_table(abfd, h.cb_ext_offset, esize, &x->ext_buf,
                              mox_error_file_truncated);
      if (!x->ext) return false;
    }
    if (x->ss_size != 0) {
      x->ssext = reinterpret_cast<const char *>(read_new_table(
          abfd, h.cb_ss_ext_offset, x->ss_size, &x->ss_buf, mox_error_file_truncated));
      if (!x->ssext) return false;
    }
  }
  // A count with no table behind it is refused here, so the loops over the externals can rely on
  // the pointer.
  if (x->count != 0 && !x->ext) {
    mox_set_error(mox_error_wrong_format);
    return false;
  }
  return true;
}

const char *external_name(const ecoff_externals &x, const ecoff_ext_sym &esym) {
  const char *name = ecoff_checked_name(x.ssext, x.ss_size, esym.asym.iss);
  if (!name) mox_set_error(mox_error_wrong_format);
  return name;
}

// Sections named by the storage classes that place a symbol in a section of the input.
const char *class_section_name(unsigned sc) {
  // Null means that the class is not tied to a section of the input. The caller then handles
  // absolute, undefined and common symbols itself and drops the rest.
  switch (sc) {
    case scText: return ".text";
    case scData: return ".data";
    case scBss: return ".bss";
    case scSData: return ".sdata";
    case scSBss: return ".sbss";
    case scRData: return ".rdata";
    case scInit: return ".init";
    case scFini: return ".fini";
    case scRConst: return ".rconst";
    default: return nullptr;
  }
}

// Enters the externals of one input into the link table. Debugging symbols and classes without a
// place are skipped; the others go through the generic symbol resolution, after which the entry's
// ECOFF record is updated if the output is ECOFF too.
bool ecoff_link_add_externals(mox *abfd, mox_link_info *info, const ecoff_externals &x) {
  ecoff_object_state *ecoff = ecoff_data(abfd);
  const ecoff_debug_swap_ops *swap = ecoff_backend(abfd)->debug_swap;
  const size_t ext_size = swap->external_ext_size;

  // A table parallel to the input's externals, leading from an external's index to its link entry.
  // Skipped symbols keep a null, so users of the table must test for it.
  ecoff_link_hash_entry **sym_hash = static_cast<ecoff_link_hash_entry **>(
      mox_zalloc(abfd, (x.count ? x.count : 1) * sizeof(ecoff_link_hash_entry *)));
  if (!sym_hash) return false;
  ecoff->sym_hashes = sym_hash;
  ecoff->sym_hashes_count = x.count;

  // The table keeps ECOFF records only when it is an ECOFF output's.
  const bool ecoff_table = info->hash->creator->flavour == mox_target_ecoff_flavour;
  // Sections by storage class, looked up once (a lookup per symbol would be linear in the
  // section count).
  mox_section *by_class[32] = {};

  for (uint32_t i = 0; i < x.count; i++) {
    ecoff_ext_sym esym;
    swap->swap_ext_in(abfd, x.ext + size_t(i) * ext_size, &esym);
    switch (esym.asym.st) {
      case stGlobal:
      case stStatic:
      case stLabel:
      case stProc:
      case stStaticProc: break;
      default: continue;  // debugging symbols
    }

    mox_vma value = esym.asym.value;
    mox_section *section = nullptr;
    const unsigned sc = esym.asym.sc;
    if (const char *secname = class_section_name(sc)) {
      mox_section *&cached = by_class[sc];
      if (!cached) {
        cached = mox_make_section_old_way(abfd, secname);
        if (!cached) return false;
      }
      section = cached;
      // Records hold addresses, while the link works with offsets: 0x4010 in a section at 0x4000
      // becomes 0x10.
      value -= section->vma;
    } else {
      switch (sc) {
        case scAbs: section = &mox_abs_section; break;
        case scUndefined:
        case scSUndefined: section = &mox_und_section; break;
        case scCommon:
          // Commons up to the small-data limit fall through to the small-common section. With a
          // limit of 8, a common of 12 bytes stays in the ordinary common section.
          if (int64_t(value) > int64_t(ecoff->gp_size)) {
            section = &mox_com_section;
            break;
          }
          [[fallthrough]];
        case scSCommon: section = ecoff_scom_section(); break;
        default: break;
      }
    }
    if (!section) continue;

    const char *name = external_name(x, esym);
    if (!name) return false;
    mox_link_hash_entry *hp = nullptr;
    if (!_mox_generic_link_add_one_symbol(info, abfd, name, esym.weakext ? BSF_WEAK : BSF_GLOBAL,
                                          section, value, nullptr, true, true, &hp))
      return false;
    ecoff_link_hash_entry *h = reinterpret_cast<ecoff_link_hash_entry *>(hp);
    sym_hash[i] = h;
    // The table of another format has entries of a different type, so the ECOFF fields must not be
    // touched. The generic resolution above has been done in either case.
    if (!ecoff_table || !h) continue;

    // Decides whose record the output will carry. The first input to mention the symbol supplies
    // it; a later definition replaces it, and a later common replaces it unless the symbol is
    // defined by then. A later mere reference changes nothing.
    if (!h->abfd ||
        (!mox_is_und_section(section) && (!mox_is_com_section(section) || !is_defined(&h->root)))) {
      h->abfd = abfd;
      h->esym = esym;
    }
    // The mark is sticky: once one input has referred to the symbol as small undefined, it applies
    // no matter in which order the inputs arrive.
    if (esym.asym.sc == scSUndefined) h->small = 1;
    // A symbol ever declared small must end up gp-relative: its common storage moves to
    // the small-common section.
    if (h->small && h->root.type == mox_link_hash_common &&
        std::strcmp(h->root.u.c.p->section->name, ".scommon") != 0) {
      mox_section *scom = mox_make_section_old_way(abfd, ".scommon");
      if (!scom) return false;
      scom->flags = SEC_ALLOC;
      h->root.u.c.p->section = scom;
      // The record's class follows the storage, so that the symbol is later written as small
      // common, or as small bss once it has been allocated.
      if (h->esym.asym.sc == scCommon) h->esym.asym.sc = scSCommon;
    }
  }
  return true;
}

// Adds one object to the link. The symbolic header must be read first, since it supplies the
// counts and table positions read_externals works with.
bool ecoff_link_add_object_symbols(mox *abfd, mox_link_info *info) {
  if (!ecoff_slurp_symbolic_header(abfd)) return false;
  if (abfd->symcount == 0) return true;
  ecoff_externals x;
  if (!read_externals(abfd, &x)) return false;
  return ecoff_link_add_externals(abfd, info, x);
}

// The member check of the generic archive search (archives with a COFF-style map): a member
// is needed when one of its externals defines an undefined entry; commons pull nothing in.
bool ecoff_link_check_archive_element(mox *abfd, mox_link_info *info, bool *pneeded) {
  *pneeded = false;
  // A member of another format or without private data is left alone and reported as not needed.
  if (mox_get_flavour(abfd) != mox_target_ecoff_flavour || !abfd->tdata) return true;
  if (!ecoff_slurp_symbolic_header(abfd)) return false;
  if (abfd->symcount == 0) return true;
  ecoff_externals x;
  if (!read_externals(abfd, &x)) return false;
  const ecoff_debug_swap_ops *swap = ecoff_backend(abfd)->debug_swap;
  for (uint32_t i = 0; i < x.count; i++) {
    ecoff_ext_sym esym;
    swap->swap_ext_in(abfd, x.ext + size_t(i) * swap->external_ext_size, &esym);
    // Static symbols are ignored here although ecoff_link_add_externals accepts them, so a static
    // symbol alone does not pull a member in.
    if (esym.asym.st != stGlobal && esym.asym.st != stLabel && esym.asym.st != stProc) continue;
    switch (esym.asym.sc) {
      case scText:
      case scData:
      case scBss:
      case scAbs:
      case scSData:
      case scSBss:
      case scRData:
      case scCommon:
      case scSCommon:
      case scInit:
      case scFini:
      case scRConst: break;
      default: continue;
    }
    const char *name = external_name(x, esym);
    if (!name) return false;
    mox_link_hash_entry *h = mox_link_hash_lookup(info->hash, name, false, false, true);
    // Only an entry that is still undefined justifies the member; one that is weakly undefined,
    // common or already defined does not.
    if (!h || h->type != mox_link_hash_undefined) continue;
    if (!info->callbacks->add_archive_element(info, abfd, name)) return false;
    // One match brings in the whole member. The externals already read for the test are reused,
    // and the search ends because the remaining ones have just been added.
    if (!ecoff_link_add_externals(abfd, info, x)) return false;
    *pneeded = true;
    return true;
  }
  return true;
}

// Adds a member pulled out of an archive.
bool add_member_symbols(mox *element, mox_link_info *info) {
  if (mox_get_flavour(element) == mox_target_ecoff_flavour && element->tdata)
    return ecoff_link_add_object_symbols(element, info);
  return mox_link_add_symbols(element, info);
}

// The map is probed directly for each undefined symbol, so an archive costs one hash probe
// per undefined entry rather than a pass over all its symbols.
bool ecoff_link_add_archive_symbols(mox *abfd, mox_link_info *info) {
  // Without a map, an archive is acceptable only if it has no members, since there is then nothing
  // to search for.
  if (!abfd->has_armap) {
    if (mox_openr_next_archived_file(abfd, nullptr) == nullptr) return true;  // empty
    mox_set_error(mox_error_no_armap);
    return false;
  }
  mox_archive_data *ardata = mox_ardata(abfd);
  const uint8_t *raw = ardata ? static_cast<const uint8_t *>(ardata->tdata) : nullptr;
  // A map in the COFF style leaves no ECOFF hash table behind, so such an archive goes through the
  // generic search with the member check above.
  if (!raw)
    return _mox_generic_link_add_archive_symbols(abfd, info, ecoff_link_check_archive_element);

  const ecoff_backend_table *be = ecoff_backend(abfd);
  const uint32_t armap_count = mox_h_get_32(abfd, raw);
  unsigned armap_log = 0;
  uint64_t n = 1;
  // Finds the logarithm the hash needs: 8 slots give 3, the value the writer used when it placed
  // the names.
  while (n < armap_count) {
    n <<= 1;
    armap_log++;
  }
  MOX_ASSERT(n == armap_count);
  const uint8_t *hashtable = raw + 4;
  const uint32_t stringsize = mox_h_get_32(abfd, hashtable + 8 * uint64_t(armap_count));
  const char *stringbase =
      reinterpret_cast<const char *>(hashtable + 8 * uint64_t(armap_count) + 4);
  // The slot's name, or null for an empty slot (or one the map cannot hold).
  auto slot_name = [&](uint32_t slot, uint32_t *file_offset) -> const char * {
    if (slot >= armap_count) return nullptr;
    *file_offset = mox_h_get_32(abfd, hashtable + 8 * uint64_t(slot) + 4);
    uint32_t stroff = mox_h_get_32(abfd, hashtable + 8 * uint64_t(slot));
    // An empty slot ends a probe. An offset outside the strings is treated the same way, so no
    // name is read from beyond the map.
    if (*file_offset == 0 || stroff >= stringsize) return nullptr;
    return stringbase + stroff;
  };

  // Holds the address of the link that leads to the current entry, so an entry can be taken out
  // without tracking its predecessor. Members added on the way may append new undefined symbols,
  // and this same walk reaches them.
  mox_link_hash_entry **pundef = &info->hash->undefs;
  while (*pundef) {
    mox_link_hash_entry *h = *pundef;
    // A symbol defined since it was listed leaves the list, unless it is the tail: that
    // would lose what is appended later.
    if (h->type != mox_link_hash_undefined && h->type != mox_link_hash_common) {
      if (*pundef != info->hash->undefs_tail)
        *pundef = h->next;
      else
        pundef = &h->next;
      continue;
    }
    // Commons never pull members in; they stay listed for archives of other formats.
    if (h->type != mox_link_hash_undefined || armap_count == 0) {
      pundef = &h->next;
      continue;
    }

    const char *want = h->root.string;
    unsigned rehash;
    const uint32_t hash = ecoff_armap_hash(want, &rehash, armap_count, armap_log);
    uint32_t file_offset = 0;
    const char *name = slot_name(hash, &file_offset);
    bool found = false;
    if (name && std::strcmp(name, want) == 0) {
      found = true;
    } else if (name) {
      // Probing goes on only when the home slot holds a different name. It follows the writer's
      // steps until it finds the name, meets an empty slot, which proves the name absent, or
      // returns to the home slot.
      for (uint32_t srch = (hash + rehash) & (armap_count - 1); srch != hash;
           srch = (srch + rehash) & (armap_count - 1)) {
        name = slot_name(srch, &file_offset);
        if (!name) break;
        if (std::strcmp(name, want) == 0) {
          found = true;
          break;
        }
      }
    }
    if (!found) {
      pundef = &h->next;
      continue;
    }

    mox *element = be->get_elt_at_filepos(abfd, file_offset);
    if (!element) return false;
    // A map naming one member for two symbols it does not define must not add it twice.
    if (element->archive_pass != -1) {
      if (!mox_check_format(element, mox_object)) return false;
      if (!info->callbacks->add_archive_element(info, element, name)) return false;
      // Set before the symbols are added, so a further undefined symbol that leads to the same
      // member finds it marked and does not add it again.
      element->archive_pass = -1;
      if (!add_member_symbols(element, info)) return false;
    }
    // The entry is stepped over even though it is probably defined now; the type test at the top
    // of the loop removes it during the next archive's walk.
    pundef = &(*pundef)->next;
  }
  return true;
}

}  // namespace

// Entry point for adding an input to the link: objects contribute their externals at once,
// archives only the members that are needed.
bool _mox_ecoff_mox_link_add_symbols(mox *abfd, mox_link_info *info) {
  switch (abfd->format) {
    case mox_object: return ecoff_link_add_object_symbols(abfd, info);
    case mox_archive: return ecoff_link_add_archive_symbols(abfd, info);
    default: mox_set_error(mox_error_wrong_format); return false;
  }
}

// ---------------------------------------------------------------------------------------
// The final link

bool ecoff_relax_adjust_at(mox *abfd, mox_vma addr, mox_vma *sum) {
  // Finds the total shift that relaxation applies at an address, that is the sum of the
  // adjustments of all ranges holding it, with the start included and the end not. Two sorted
  // arrays with running sums replace a walk over the list, so a query costs two binary searches.
  // The result is false only when memory runs out.
  ecoff_object_state *ecoff = ecoff_data(abfd);
  const ecoff_value_adjust *list = ecoff->debug_info.adjust;
  ecoff_adjust_index &index = ecoff->adjust_index;
  *sum = 0;
  if (!list) return true;
  // The index is tied to the list by its head pointer. An entry put in front is noticed, but an
  // entry changed behind the head would leave the old sums in use.
  if (index.list != list) {
    // Built once the relaxation is over; a longer list (a later pass) builds it again.
    unsigned n = 0;
    for (const ecoff_value_adjust *a = list; a; a = a->next)
      if (a->start < a->end) n++;
    struct range {
      mox_vma at;
      mox_vma amount;
    };
    std::vector<range> by_start, by_end;
    by_start.reserve(n);
    by_end.reserve(n);
    for (const ecoff_value_adjust *a = list; a; a = a->next) {
      if (a->start >= a->end) continue;  // holds no address
      // Adjustments may be negative; as unsigned values they wrap, and the final subtraction
      // brings the right result back.
      by_start.push_back({a->start, mox_vma(a->adjust)});
      by_end.push_back({a->end, mox_vma(a->adjust)});
    }
    auto lower = [](const range &x, const range &y) { return x.at < y.at; };
    // Starts and ends are sorted separately and lose their pairing. That is harmless, because the
    // answer needs only the sum over starts passed and the sum over ends passed.
    std::sort(by_start.begin(), by_start.end(), lower);
    std::sort(by_end.begin(), by_end.end(), lower);
    mox_vma *arrays =
        static_cast<mox_vma *>(mox_alloc(abfd, (4 * size_t(n) + 2) * sizeof(mox_vma)));
    if (!arrays) return false;
    // One allocation is divided into four arrays: n starts, n ends and two sum arrays of n + 1,
    // which have a leading zero. For two ranges that is 10 values, with the arrays at 0, 2, 4 and
    // 7.
    index.count = n;
    index.starts = arrays;
    index.ends = arrays + n;
    index.start_sums = arrays + 2 * size_t(n);
    index.end_sums = arrays + 3 * size_t(n) + 1;
    index.start_sums[0] = index.end_sums[0] = 0;
    for (unsigned i = 0; i < n; i++) {
      index.starts[i] = by_start[i].at;
      index.ends[i] = by_end[i].at;
      index.start_sums[i + 1] = index.start_sums[i] + by_start[i].amount;
      index.end_sums[i + 1] = index.end_sums[i] + by_end[i].amount;
    }
    // Recorded last, so the index is taken as current only when it has been completely filled.
    index.list = list;
  }
  if (index.count == 0) return true;
  // Ranges that start at or below the address, less those that also end at or below it.
  size_t started =
      size_t(std::upper_bound(index.starts, index.starts + index.count, addr) - index.starts);
  // Take [0x100, 0x200) with -4 and [0x180, 0x300) with -8. At 0x190 both have started and none
  // has ended, giving -12. At 0x250 the first has ended, so -12 less -4 leaves -8.
  size_t ended = size_t(std::upper_bound(index.ends, index.ends + index.count, addr) - index.ends);
  *sum = index.start_sums[started] - index.end_sums[ended];
  return true;
}

namespace {

// Merges the debugging tables of one ECOFF input. Tables the input does not hold in memory
// are read for the merge and dropped again; line numbers and auxiliary entries are copied
// from the file when the output is written, so they are not read here.
bool ecoff_final_link_debug_accumulate(mox *output, mox *input, mox_link_info *info,
                                       ecoff_debug_accumulator *handle) {
  ecoff_object_state *in = ecoff_data(input);
  ecoff_debug_tables *debug = &in->debug_info;
  const ecoff_debug_swap_ops *swap = ecoff_backend(input)->debug_swap;
  ecoff_debug_tables *out_debug = &ecoff_data(output)->debug_info;
  const ecoff_debug_swap_ops *out_swap = ecoff_backend(output)->debug_swap;
  // Tables already in memory are merged as they are and stay with the input; the temporary reading
  // below is for the other inputs.
  if (in->raw_syments)
    return mox_ecoff_debug_accumulate(handle, output, out_debug, out_swap, input, debug, swap,
                                      info);

  const ecoff_symbolic_header &h = debug->symbolic_header;
  struct table {
    // One row for each table to load: the pointer to set, the position in the file and the size in
    // bytes. `ss` is a stand-alone variable because the real field points to char.
    uint8_t **ptr;
    uint32_t offset;
    uint64_t size;
  };
  uint8_t *ss = nullptr;
  const table tables[] = {
      {&debug->external_pdr, h.cb_pd_offset, uint64_t(h.ipd_max) * swap->external_pdr_size},
      {&debug->external_sym, h.cb_sym_offset, uint64_t(h.isym_max) * swap->external_sym_size},
      {&debug->external_opt, h.cb_opt_offset, uint64_t(h.iopt_max) * swap->external_opt_size},
      {&ss, h.cb_ss_offset, h.iss_max},
      {&debug->external_fdr, h.cb_fd_offset, uint64_t(h.ifd_max) * swap->external_fdr_size},
      {&debug->external_rfd, h.cb_rfd_offset, uint64_t(h.crfd) * swap->external_rfd_size},
  };
  std::unique_ptr<uint8_t[]> bufs[std::size(tables)];
  // The input's pointers lead into buffers that vanish when this function returns, so they are
  // reset on success and failure alike. Otherwise later code would take them for loaded tables.
  auto forget = [&]() {
    for (const table &t : tables) *t.ptr = nullptr;
    debug->ss = nullptr;
  };
  bool ok = true;
  for (size_t i = 0; i < std::size(tables) && ok; i++) {
    const table &t = tables[i];
    *t.ptr = nullptr;
    // An empty table keeps its null pointer and is not an error, whatever position the header
    // gives for it.
    if (t.size == 0) continue;
    *t.ptr = read_new_table(input, t.offset, t.size, &bufs[i], mox_error_file_truncated);
    ok = *t.ptr != nullptr;
  }
  debug->ss = reinterpret_cast<char *>(ss);
  if (ok)
    ok = mox_ecoff_debug_accumulate(handle, output, out_debug, out_swap, input, debug, swap, info);
  forget();
  return ok;
}

struct output_class_row {
  const char *name;
  unsigned sc;
};

const output_class_row output_classes[] = {
    {".text", scText},   {".data", scData},   {".sdata", scSData},   {".rdata", scRData},
    {".bss", scBss},     {".sbss", scSBss},   {".init", scInit},     {".fini", scFini},
    {".pdata", scPData}, {".xdata", scXData}, {".rconst", scRConst},
};

// The storage class of a symbol defined in an output section of this name.
unsigned output_section_class(const char *name) {
  // Names without a row, such as .lita, give scAbs, so a symbol there is written as an absolute
  // address.
  for (const output_class_row &row : output_classes)
    if (std::strcmp(name, row.name) == 0) return row.sc;
  return scAbs;
}

struct extsym_info {
  mox *output;
  mox_link_info *info;
  // The traversal's outcome is not returned to the caller, so a failure is passed on through this
  // flag.
  bool failed;
};

// Called for the entries of the link table to append their external records to the output. It
// brings the remembered record in line with what the link decided: storage class, value and file
// index.
bool ecoff_link_write_external(mox_link_hash_entry *entry, void *data) {
  extsym_info *einfo = static_cast<extsym_info *>(data);
  ecoff_link_hash_entry *h = reinterpret_cast<ecoff_link_hash_entry *>(entry);
  mox_link_info *info = einfo->info;
  mox *output = einfo->output;

  bool strip = false;
  // Undefined symbols are written even when everything is stripped, since the output still refers
  // to them. With strip_some, a missing keep table means that nothing else is kept.
  if (h->root.type != mox_link_hash_undefined && h->root.type != mox_link_hash_undefweak)
    strip = info->strip == strip_all ||
            (info->strip == strip_some &&
             (!info->keep_hash ||
              mox_hash_lookup(info->keep_hash, h->root.root.string, false, false) == nullptr));
  if (strip || h->written) return true;

  switch (h->root.type) {
    case mox_link_hash_undefined:
    case mox_link_hash_undefweak:
    case mox_link_hash_defined:
    case mox_link_hash_defweak:
    case mox_link_hash_common: break;
    case mox_link_hash_indirect:
    case mox_link_hash_warning: return true;  // not written
    case mox_link_hash_new:
      // A name looked up but never given a meaning (a set symbol nobody made undefined, a
      // lookup of the linker's own) has nothing to be written as.
      return true;
  }

  if (!h->abfd) {
    // No ECOFF input described this symbol, as when it comes from another format or from the
    // linker, so a global record is built with a class that fits its output section.
    h->esym = ecoff_ext_sym{};
    h->esym.ifd = -1;
    h->esym.asym.value = 0;
    h->esym.asym.st = stGlobal;
    h->esym.asym.sc = scAbs;
    if (is_defined(&h->root) && h->root.u.def.section && h->root.u.def.section->output_section)
      h->esym.asym.sc = output_section_class(h->root.u.def.section->output_section->name);
    h->esym.asym.index = indexNil;
  } else if (h->esym.ifd != -1) {
    // The file index now counts the output's files.
    const ecoff_debug_tables *debug = &ecoff_data(h->abfd)->debug_info;
    // The map was filled while the debugging tables were merged, so this traversal has to run
    // after all inputs have been accumulated. A file number that cannot be translated becomes -1,
    // meaning no file.
    const bool known =
        h->esym.ifd >= 0 && uint32_t(h->esym.ifd) < debug->symbolic_header.ifd_max && debug->ifdmap;
    MOX_ASSERT(known);
    h->esym.ifd = known ? debug->ifdmap[h->esym.ifd] : -1;
  }

  switch (h->root.type) {
    case mox_link_hash_undefined:
    case mox_link_hash_undefweak:
      // A small undefined symbol keeps its class, so the output still tells that it is to be
      // reached through gp.
      if (h->esym.asym.sc != scUndefined && h->esym.asym.sc != scSUndefined)
        h->esym.asym.sc = scUndefined;
      break;
    case mox_link_hash_defined:
    case mox_link_hash_defweak:
      // The record may predate the definition. A common that the link has allocated is now bss,
      // and its small form small bss; a symbol first seen as undefined and defined elsewhere
      // becomes absolute.
      if (h->esym.asym.sc == scUndefined || h->esym.asym.sc == scSUndefined)
        h->esym.asym.sc = scAbs;
      else if (h->esym.asym.sc == scCommon)
        h->esym.asym.sc = scBss;
      else if (h->esym.asym.sc == scSCommon)
        h->esym.asym.sc = scSBss;
      h->esym.asym.value = defined_address(&h->root);
      break;
    case mox_link_hash_common:
      if (h->esym.asym.sc != scCommon && h->esym.asym.sc != scSCommon) h->esym.asym.sc = scCommon;
      // The value of a common is its size, since it has no address yet.
      h->esym.asym.value = h->root.u.c.size;
      break;
    default: break;
  }

  ecoff_debug_tables *debug = &ecoff_data(output)->debug_info;
  // Taken before the record is appended, so it is the record's own position in the table.
  // ecoff_reloc_link_order uses it as the symbol number.
  h->indx = int32_t(debug->symbolic_header.iext_max);
  h->written = 1;
  if (!mox_ecoff_debug_one_external(output, debug, ecoff_backend(output)->debug_swap,
                                    h->root.root.string, &h->esym)) {
    einfo->failed = true;
    return false;
  }
  return true;
}

// Copies one ECOFF input section through the MIPS relocator.
bool ecoff_indirect_link_order(mox *output, mox_link_info *info, mox_section *output_section,
                               mox_link_order *link_order) {
  MOX_ASSERT((output_section->flags & SEC_HAS_CONTENTS) != 0);
  if (link_order->size == 0) return true;

  mox_section *input_section = link_order->u.indirect.section;
  mox *input = input_section->owner;
  const ecoff_backend_table *in_be = ecoff_backend(input);
  // When relaxation has changed the section, the back end holds the current bytes and records, and
  // these replace what the file contains. Both pointers stay null otherwise, and the data is read
  // from the file.
  uint8_t *relaxed_contents = nullptr, *relaxed_relocs = nullptr;
  if (in_be->relaxed_section_data)
    in_be->relaxed_section_data(input_section, &relaxed_contents, &relaxed_relocs);

  const mox_size_type raw_size = input_section->raw_size;
  // A cooked size of 0 means the section was not relaxed, so the raw size applies.
  const mox_size_type cooked_size =
      input_section->cooked_size ? input_section->cooked_size : raw_size;
  MOX_ASSERT(input_section->output_section == output_section);
  MOX_ASSERT(input_section->output_offset == link_order->offset);
  MOX_ASSERT(cooked_size == link_order->size);

  // A damaged header may claim far more bytes than the file holds: refuse it before making
  // room for them.
  if (!relaxed_contents && (input_section->flags & SEC_HAS_CONTENTS) != 0 &&
      (input_section->flags & SEC_IN_MEMORY) == 0 &&
      !ecoff_within_file(input, uint64_t(input_section->filepos), raw_size)) {
    mox_set_error(mox_error_file_truncated);
    return false;
  }

  // Room for the larger of the sizes before and after relaxation.
  const size_t bufsize = raw_size >= cooked_size ? raw_size : cooked_size;
  // The buffer is zeroed, so if the cooked size is the larger one, the bytes beyond the raw
  // contents go out as zeros.
  std::unique_ptr<uint8_t[]> contents(new (std::nothrow) uint8_t[bufsize ? bufsize : 1]());
  if (!contents) {
    mox_set_error(mox_error_no_memory);
    return false;
  }
  if (relaxed_contents)
    std::memcpy(contents.get(), relaxed_contents, raw_size);
  else if (!mox_get_section_contents(input, input_section, contents.get(), 0, raw_size))
    return false;

  const size_t ext_size = in_be->external_reloc_size;
  const uint64_t relocs_size = uint64_t(input_section->reloc_count) * ext_size;
  uint8_t *external_relocs = nullptr;
  std::unique_ptr<uint8_t[]> own_relocs;
  // The relaxed records belong to the back end and are only borrowed; records read from the file
  // belong to `own_relocs`. The code that follows treats both alike.
  if (relaxed_relocs) {
    external_relocs = relaxed_relocs;
  } else if (relocs_size != 0) {
    if (input_section->rel_filepos < 0) {
      mox_set_error(mox_error_file_truncated);
      return false;
    }
    external_relocs = read_new_table(input, uint64_t(input_section->rel_filepos), relocs_size,
                                     &own_relocs, mox_error_file_truncated);
    if (!external_relocs) return false;
  }

  // Changes the buffered contents and, for relocatable output, the records too, so both are
  // written after this call.
  if (!in_be->relocate_section(output, info, input, input_section, contents.get(), external_relocs))
    return false;
  if (!mox_set_section_contents(output, output_section, contents.get(),
                                input_section->output_offset, cooked_size))
    return false;

  // Relocatable output: the rewritten records follow those the section has so far.
  if (info->relocateable && relocs_size != 0) {
    // The count serves as write position. With the records at 0x3000, four of them already written
    // and 8 bytes each, the next goes to 0x3020. This relies on the final link having set the
    // counts back to zero beforehand.
    file_ptr where =
        output_section->rel_filepos + file_ptr(output_section->reloc_count) * file_ptr(ext_size);
    if (mox_seek(output, where, SEEK_SET) != 0 ||
        mox_write(external_relocs, 1, relocs_size, output) != relocs_size)
      return false;
    output_section->reloc_count += input_section->reloc_count;
  }
  return true;
}

// Writes one relocation the link asked for (a constructor table entry of a relocatable
// link).
bool ecoff_reloc_link_order(mox *output, mox_link_info *info, mox_section *output_section,
                            mox_link_order *link_order) {
  if (!info->relocateable) {
    // A final output has no room for records: they would land on its headers.
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  mox_link_order_type type = link_order->type;
  mox_link_order_reloc *p = link_order->u.reloc.p;
  mox_section *section = nullptr;
  mox_vma addend = p->addend;

  // Built only to give the back end's adjust_reloc_out the generic form it expects; it is not
  // attached to a section.
  mox_reloc_entry rel{};
  rel.address = link_order->offset;
  rel.howto = mox_reloc_type_lookup(output, p->reloc);
  if (!rel.howto) {
    mox_set_error(mox_error_bad_value);
    return false;
  }

  if (type == mox_section_reloc_link_order) {
    section = p->u.section;
    rel.sym_ptr_ptr = section->symbol_ptr_ptr;
  } else {
    // A symbol defined in the link becomes its section; the symbol's value is already in
    // the addend (the constructor table passes it there).
    mox_link_hash_entry *h =
        mox_wrapped_link_hash_lookup(output, info, p->u.name, false, false, false);
    if (h && is_defined(h) && h->u.def.section && h->u.def.section->output_section) {
      type = mox_section_reloc_link_order;
      section = h->u.def.section->output_section;
      // The relocation now refers to the output section, so the section's address and the input's
      // place within it move into the addend.
      addend += section->vma + h->u.def.section->output_offset;
    }
  }

  // Every ECOFF relocation keeps its addend in the section bytes.
  MOX_ASSERT(rel.howto->partial_inplace);
  // The addend goes into the section bytes at the relocated place, applied to a zeroed buffer. A
  // zero addend needs no write.
  if (addend != 0) {
    unsigned size = mox_get_reloc_size(rel.howto);
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[size ? size : 1]());
    if (!buf) {
      mox_set_error(mox_error_no_memory);
      return false;
    }
    mox_reloc_status rstat = _mox_relocate_contents(rel.howto, output, addend, buf.get());
    switch (rstat) {
      case mox_reloc_ok: break;
      case mox_reloc_overflow:
        // The original order's type is tested, not the local `type`, which may have changed from
        // symbol to section above. The message therefore names the symbol that was asked for.
        if (!info->callbacks->reloc_overflow(
                info, link_order->type == mox_section_reloc_link_order ? section->name : p->u.name,
                rel.howto->name, addend, nullptr, nullptr, 0))
          return false;
        break;
      default: abort();
    }
    if (!mox_set_section_contents(output, output_section, buf.get(), link_order->offset, size))
      return false;
  }
  rel.addend = 0;

  ecoff_internal_reloc in{};
  in.r_vaddr = rel.address + output_section->vma;
  in.r_type = rel.howto->type;
  if (type == mox_symbol_reloc_link_order) {
    ecoff_link_hash_entry *h = reinterpret_cast<ecoff_link_hash_entry *>(
        mox_wrapped_link_hash_lookup(output, info, p->u.name, false, false, true));
    // The symbol number exists once ecoff_link_write_external has written the symbol. One that was
    // stripped or never entered is reported to the caller of the link, and if that is tolerated
    // the record refers to number 0.
    if (h && h->indx != -1) {
      in.r_symndx = uint32_t(h->indx);
    } else {
      if (!info->callbacks->unattached_reloc(info, p->u.name, nullptr, nullptr, 0)) return false;
      in.r_symndx = 0;
    }
    in.r_extern = true;
  } else {
    int num = ecoff_section_reloc_number(section->name);
    if (num < 0) {
      // ECOFF has no section number for this name.
      mox_set_error(mox_error_nonrepresentable_section);
      return false;
    }
    in.r_symndx = unsigned(num);
    in.r_extern = false;
  }

  const ecoff_backend_table *be = ecoff_backend(output);
  be->adjust_reloc_out(output, &rel, &in);
  uint8_t rbuf[ECOFF_RELSZ];
  be->swap_reloc_out(output, &in, rbuf);
  const size_t ext_size = be->external_reloc_size;
  file_ptr where =
      output_section->rel_filepos + file_ptr(output_section->reloc_count) * file_ptr(ext_size);
  if (mox_seek(output, where, SEEK_SET) != 0 || mox_write(rbuf, 1, ext_size, output) != ext_size)
    return false;
  // Moves the write position on for the next record of this section, whether it comes from here or
  // from ecoff_indirect_link_order.
  ++output_section->reloc_count;
  return true;
}

// The C-allocated external tables the final link builds in the output's debugging tables;
// everything that needs them is written before the link returns.
struct linked_externals {
  ecoff_debug_tables *debug;
  // Runs on each way out of the final link. Unlike rebuilt_externals it leaves the counts in the
  // symbolic header as they are.
  ~linked_externals() {
    std::free(debug->external_ext);
    std::free(debug->ssext);
    debug->external_ext = debug->external_ext_end = nullptr;
    debug->ssext = debug->ssext_end = nullptr;
  }
};

struct accumulator_owner {
  ecoff_debug_accumulator *handle;
  mox *output;
  ecoff_debug_tables *debug;
  const ecoff_debug_swap_ops *swap;
  mox_link_info *info;
  // Can be called early, once the tables are written; clearing the handle then keeps the
  // destructor from freeing the accumulator a second time.
  void release() {
    mox_ecoff_debug_free(handle, output, debug, swap, info);
    handle = nullptr;
  }
  ~accumulator_owner() {
    if (handle) release();
  }
};

}  // namespace

// Runs the link in a fixed order, as the numbered steps show. Merging gives each input its file
// map, which the externals need; the externals give symbols their numbers, which relocations need;
// and positions must be known before tables, contents or records can be written.
bool _mox_ecoff_mox_final_link(mox *abfd, mox_link_info *info) {
  const ecoff_backend_table *be = ecoff_backend(abfd);
  ecoff_object_state *ecoff = ecoff_data(abfd);
  ecoff_debug_tables *debug = &ecoff->debug_info;
  const ecoff_debug_swap_ops *swap = be->debug_swap;

  // 1. The merge counts in the symbolic header and collects the tables in pieces.
  ecoff_symbolic_header *symhdr = &debug->symbolic_header;
  // The accumulator adds to these counts, so they start at zero, and the pointers are cleared so
  // that data from an earlier use of the output is not mixed in.
  symhdr->vstamp = 0;
  symhdr->iline_max = 0;
  symhdr->cb_line = 0;
  symhdr->idn_max = 0;
  symhdr->ipd_max = 0;
  symhdr->isym_max = 0;
  symhdr->iopt_max = 0;
  symhdr->iaux_max = 0;
  symhdr->iss_max = 0;
  symhdr->iss_ext_max = 0;
  symhdr->ifd_max = 0;
  symhdr->crfd = 0;
  symhdr->iext_max = 0;
  debug->line = nullptr;
  debug->external_dnr = nullptr;
  debug->external_pdr = nullptr;
  debug->external_sym = nullptr;
  debug->external_opt = nullptr;
  debug->external_aux = nullptr;
  debug->ss = nullptr;
  debug->ssext = debug->ssext_end = nullptr;
  debug->external_fdr = nullptr;
  debug->external_rfd = nullptr;
  debug->external_ext = debug->external_ext_end = nullptr;
  // Declared before the accumulator's owner, so on an early return the accumulator is freed first
  // and the external tables after it.
  linked_externals externals_owner{debug};

  accumulator_owner acc{mox_ecoff_debug_init(abfd, debug, swap, info), abfd, debug, swap, info};
  if (!acc.handle) return false;

  // 2. Every input's debugging information and register masks.
  for (mox *input = info->input_mox; input; input = input->link_next) {
    bool ok;
    if (mox_get_flavour(input) == mox_target_ecoff_flavour && input->tdata) {
      ecoff_object_state *in = ecoff_data(input);
      if (!ecoff_slurp_symbolic_header(input)) return false;
      // The first input with a version stamp gives it to the output.
      if (symhdr->vstamp == 0) symhdr->vstamp = in->debug_info.symbolic_header.vstamp;
      ok = ecoff_final_link_debug_accumulate(abfd, input, info, acc.handle);
      // A register counts as used in the output if at least one input uses it, so the masks are
      // combined with "or". Values set on the output beforehand are kept.
      ecoff->gprmask |= in->gprmask;
      ecoff->fprmask |= in->fprmask;
      for (int i = 0; i < 4; i++) ecoff->cprmask[i] |= in->cprmask[i];
    } else {
      // Inputs of other formats have no ECOFF tables to merge, but are still offered to the
      // accumulator.
      ok = mox_ecoff_debug_accumulate_other(acc.handle, abfd, debug, swap, input, info);
    }
    if (!ok) return false;
  }

  // 3. The external symbols, from the hash table.
  extsym_info einfo{abfd, info, false};
  // Appends to the output's external table and counts in the symbolic header, both of which the
  // position and writing steps below depend on.
  mox_link_hash_traverse(info->hash, ecoff_link_write_external, &einfo);
  if (einfo.failed) return false;

  // 4. Room for the relocations a relocatable output will get.
  if (info->relocateable) {
    for (mox_section *o = abfd->sections; o; o = o->next) {
      // The counts serve first as a reservation: with them the positions are computed so that the
      // symbol data lies behind the largest possible set of records.
      o->reloc_count = 0;
      for (mox_link_order *p = o->link_order_head; p; p = p->next) {
        if (p->type == mox_indirect_link_order)
          o->reloc_count += p->u.indirect.section->reloc_count;
        else if (p->type == mox_section_reloc_link_order || p->type == mox_symbol_reloc_link_order)
          ++o->reloc_count;
      }
    }
  }

  // 5. Relocation and symbol positions; the merged tables.
  if (ecoff_compute_reloc_file_positions(abfd) < 0) return false;
  // The symbol data can be written before the section contents because its position is already
  // fixed.
  if (!mox_ecoff_write_accumulated_debug(acc.handle, abfd, debug, swap, info, ecoff->sym_filepos))
    return false;
  acc.release();
  // The reservation has done its work. From here the counts tell how many records have been
  // written, so they restart at zero and grow with each link order.
  if (info->relocateable)
    for (mox_section *o = abfd->sections; o; o = o->next) o->reloc_count = 0;

  // 6. The gp value.
  if (ecoff->gp == 0) {
    mox_link_hash_entry *h = mox_link_hash_lookup(info->hash, "_gp", false, false, true);
    if (h && h->type == mox_link_hash_defined) {
      ecoff->gp = defined_address(h);
    } else if (info->relocateable) {
      // Made up from the small-data sections.
      mox_vma lo = ~mox_vma(0);
      for (mox_section *o = abfd->sections; o; o = o->next)
        if (o->vma < lo &&
            (std::strcmp(o->name, ".sbss") == 0 || std::strcmp(o->name, ".sdata") == 0 ||
             std::strcmp(o->name, ".lit4") == 0 || std::strcmp(o->name, ".lit8") == 0 ||
             std::strcmp(o->name, ".lita") == 0))
          lo = o->vma;
      // A signed 16-bit offset reaches from -0x8000 to 0x7fff, so placing gp 0x8000 above the
      // lowest small section uses the whole range: from 0x10000000 it becomes 0x10008000 and
      // reaches up to 0x1000ffff.
      ecoff->gp = lo + 0x8000;
    }
    // Otherwise the relocator reports the first gp-relative relocation that needs it.
  }

  // 7. The contents and relocations of every output section.
  for (mox_section *o = abfd->sections; o; o = o->next) {
    // Orders are handled in list order, which also fixes the order of the relocation records.
    // ECOFF sections go through the relocator and requested relocations get their own records;
    // fill data and sections of other formats take the default route.
    for (mox_link_order *p = o->link_order_head; p; p = p->next) {
      bool ok;
      if (p->type == mox_indirect_link_order &&
          mox_get_flavour(p->u.indirect.section->owner) == mox_target_ecoff_flavour)
        ok = ecoff_indirect_link_order(abfd, info, o, p);
      else if (p->type == mox_section_reloc_link_order || p->type == mox_symbol_reloc_link_order)
        ok = ecoff_reloc_link_order(abfd, info, o, p);
      else
        ok = _mox_default_link_order(abfd, info, o, p);
      if (!ok) return false;
    }
  }

  // 8. Writing the object must not build externals or relocations again.
  abfd->symcount = symhdr->iext_max + symhdr->isym_max;
  // Tells the object writer that externals, relocations and debugging tables are in the file.
  // ecoff_compute_reloc_file_positions then reports the size of the written records without moving
  // anything.
  ecoff->linker = true;
  return true;
}
