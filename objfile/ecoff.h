// The ECOFF object container: file, a.out and section headers, the private data of an ECOFF
// handle, the back-end table every ECOFF operation reads, recognition, layout and writing of
// objects, the ECOFF archive symbol map, and the link back end (hash table, adding symbols,
// archive search through the map, final link).
//
// Not here: the symbolic debugging tables and canonical symbols (ecoff-debug.h), their merge,
// writing and line lookup (ecofflink.h), the MIPS relocation types and the vectors
// (coff-mips.h), and the generic COFF recognition (coffgen.h).
#ifndef OBJFILE_ECOFF_H
#define OBJFILE_ECOFF_H

#include <cstdint>

#include "objfile/ecoff-debug.h"
#include "objfile/ecoff-api.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox-target.h"
#include "objfile/libmox.h"

struct ecoff_line_cache;        // ecofflink.h

// ---------------------------------------------------------------------------------------
// On-disk sizes

constexpr unsigned ECOFF_FILHSZ = 20;     // file header
constexpr unsigned ECOFF_AOUTSZ = 56;     // a.out header
constexpr unsigned ECOFF_SCNHSZ = 40;     // section header
constexpr unsigned ECOFF_RELSZ = 8;       // relocation record
constexpr unsigned ECOFF_SCNHDR_START = ECOFF_FILHSZ + ECOFF_AOUTSZ;  // 76
constexpr unsigned ECOFF_SYMHDR_SIZE = 96;  // value of the file header's symbol-count field
constexpr mox_vma ECOFF_PAGE_SIZE = 0x1000;

// File-header magic numbers.
constexpr unsigned MIPS_MAGIC_BIG = 0x0160;      // MIPS 3000 (and every other machine)
constexpr unsigned MIPS_MAGIC_LITTLE = 0x0162;
constexpr unsigned MIPS_MAGIC_BIG2 = 0x0140;     // MIPS 4000
constexpr unsigned MIPS_MAGIC_LITTLE2 = 0x0142;
constexpr unsigned MIPS_MAGIC_BIG3 = 0x0163;     // MIPS 6000
constexpr unsigned MIPS_MAGIC_LITTLE3 = 0x0166;
constexpr unsigned MIPS_MAGIC_1 = 0x0180;        // either byte order; never written
constexpr unsigned ECOFF_MAGIC_ARCH25 = 0x0183;  // architecture code 25; no vector takes it
constexpr int ECOFF_ARCH_CODE_25 = 25;

// a.out magic numbers.
constexpr unsigned ECOFF_AOUT_OMAGIC = 0x0107;   // not demand paged
constexpr unsigned ECOFF_AOUT_ZMAGIC = 0x010b;   // demand paged

// File-header flags.
constexpr unsigned F_RELFLG = 0x0001;     // no relocations
constexpr unsigned F_EXEC = 0x0002;
constexpr unsigned F_LNNO = 0x0004;       // no line numbers
constexpr unsigned F_LSYMS = 0x0008;      // no local symbols
constexpr unsigned F_AR32WR = 0x0100;     // little-endian target
constexpr unsigned F_AR32W = 0x0200;      // big-endian target

// Section-header flag words.
constexpr uint32_t STYP_NOLOAD = 0x2;
constexpr uint32_t STYP_TEXT = 0x20;
constexpr uint32_t STYP_DATA = 0x40;
constexpr uint32_t STYP_BSS = 0x80;
constexpr uint32_t STYP_RDATA = 0x100;
constexpr uint32_t STYP_SDATA = 0x200;
constexpr uint32_t STYP_SBSS = 0x400;
constexpr uint32_t STYP_GOT = 0x1000;
constexpr uint32_t STYP_DYNAMIC = 0x2000;
constexpr uint32_t STYP_DYNSYM = 0x4000;
constexpr uint32_t STYP_RELDYN = 0x8000;
constexpr uint32_t STYP_DYNSTR = 0x10000;
constexpr uint32_t STYP_HASH = 0x20000;
constexpr uint32_t STYP_LIBLIST = 0x40000;
constexpr uint32_t STYP_CONFLIC = 0x00100000;
constexpr uint32_t STYP_ECOFF_FINI = 0x01000000;
constexpr uint32_t STYP_COMMENT = 0x02100000;
constexpr uint32_t STYP_RCONST = 0x02200000;
constexpr uint32_t STYP_XDATA = 0x02400000;
constexpr uint32_t STYP_PDATA = 0x02800000;
constexpr uint32_t STYP_LITA = 0x04000000;
constexpr uint32_t STYP_LIT8 = 0x08000000;
constexpr uint32_t STYP_LIT4 = 0x10000000;
constexpr uint32_t STYP_ECOFF_LIB = 0x40000000;
constexpr uint32_t STYP_ECOFF_INIT = 0x80000000;

// Section numbers of local relocation records.
enum ecoff_reloc_section : unsigned {
  RELOC_SECTION_NONE = 0,
  RELOC_SECTION_TEXT = 1,
  RELOC_SECTION_RDATA = 2,
  RELOC_SECTION_DATA = 3,
  RELOC_SECTION_SDATA = 4,
  RELOC_SECTION_SBSS = 5,
  RELOC_SECTION_BSS = 6,
  RELOC_SECTION_INIT = 7,
  RELOC_SECTION_LIT8 = 8,
  RELOC_SECTION_LIT4 = 9,
  RELOC_SECTION_XDATA = 10,
  RELOC_SECTION_PDATA = 11,
  RELOC_SECTION_FINI = 12,
  RELOC_SECTION_LITA = 13,
  RELOC_SECTION_ABS = 14,
  RELOC_SECTION_RCONST = 15,
};
constexpr unsigned NUM_RELOC_SECTIONS = 16;

// The section of a local relocation number, or null for 0 and numbers past the table.
const char *ecoff_reloc_section_name(unsigned symndx);
// The number of a section name, or -1 when it has none.
int ecoff_section_reloc_number(const char *name);

// ---------------------------------------------------------------------------------------
// Headers unpacked. Counts are wider than their 16-bit fields so that overflow shows.

struct ecoff_filehdr {
  unsigned f_magic;
  unsigned f_nscns;
  int32_t f_timdat;
  uint32_t f_symptr;
  uint32_t f_nsyms;           // the size of the symbolic header
  unsigned f_opthdr;          // size of the a.out header; 0 when absent
  unsigned f_flags;
};

struct ecoff_aouthdr {
  unsigned magic;
  unsigned vstamp;
  mox_vma tsize;
  mox_vma dsize;
  mox_vma bsize;
  mox_vma entry;
  mox_vma text_start;
  mox_vma data_start;
  mox_vma bss_start;
  uint32_t gprmask;
  uint32_t cprmask[4];
  mox_vma gp_value;
};

struct ecoff_scnhdr {
  char s_name[8];             // not necessarily terminated
  mox_vma s_paddr;
  mox_vma s_vaddr;
  mox_size_type s_size;
  uint32_t s_scnptr;
  uint32_t s_relptr;
  uint32_t s_lnnoptr;
  uint32_t s_nreloc;
  uint32_t s_nlnno;
  uint32_t s_flags;
};

// One relocation record. For SWITCH and local RELHI/RELLO the 24-bit field is a signed
// offset (r_offset) and the section is always ".text" (r_symndx 1).
struct ecoff_internal_reloc {
  mox_vma r_vaddr;
  uint32_t r_symndx;          // external number, or section number when local
  unsigned r_type;
  bool r_extern;
  int32_t r_offset;
};

// ---------------------------------------------------------------------------------------
// The back-end table (`ecoff_backend_table`), one constant per vector family. The COFF
// part carries only the hooks some caller of this system reaches; the COFF-only symbol,
// auxiliary and line-number hooks and sizes have no caller and are left out.

struct ecoff_coff_backend {
  unsigned (*swap_filehdr_out)(mox *, const ecoff_filehdr *, void *);
  unsigned (*swap_aouthdr_out)(mox *, const ecoff_aouthdr *, void *);
  unsigned (*swap_scnhdr_out)(mox *, const ecoff_scnhdr *, void *);
  unsigned filhsz;
  unsigned aoutsz;
  unsigned scnhsz;
  bool long_filenames;
  bool long_section_names;
  unsigned default_section_alignment_power;
  void (*swap_filehdr_in)(mox *, const void *, ecoff_filehdr *);
  void (*swap_aouthdr_in)(mox *, const void *, ecoff_aouthdr *);
  void (*swap_scnhdr_in)(mox *, const void *, ecoff_scnhdr *);
  bool (*bad_format_hook)(mox *, const ecoff_filehdr *);
  bool (*set_arch_mach_hook)(mox *, const ecoff_filehdr *);
  void *(*mkobject_hook)(mox *, const ecoff_filehdr *, const ecoff_aouthdr *);
  uint32_t (*styp_to_sec_flags)(mox *, const ecoff_scnhdr *, const char *name);
  bool (*slurp_symbol_table)(mox *);
};

typedef bool (*ecoff_relocate_section_fn)(mox *output, mox_link_info *info, mox *input,
                                          mox_section *section, uint8_t *contents,
                                          uint8_t *external_relocs);

struct ecoff_backend_table {
  ecoff_coff_backend coff;
  mox_architecture arch;
  const char *armap_start;            // "__________"
  mox_vma round;                      // page size
  bool rdata_in_text;
  unsigned constructor_bitsize;
  const mox_reloc_howto *constructor_reloc;
  const ecoff_debug_swap_ops *debug_swap;
  unsigned external_reloc_size;
  void (*swap_reloc_in)(mox *, const void *, ecoff_internal_reloc *);
  void (*swap_reloc_out)(mox *, const ecoff_internal_reloc *, void *);
  bool (*adjust_reloc_in)(mox *, const ecoff_internal_reloc *, mox_reloc_entry *);
  void (*adjust_reloc_out)(mox *, const mox_reloc_entry *, ecoff_internal_reloc *);
  ecoff_relocate_section_fn relocate_section;
  bool (*adjust_headers)(mox *, ecoff_filehdr *, ecoff_aouthdr *);  // none for MIPS
  mox *(*get_elt_at_filepos)(mox *archive, file_ptr filepos);
  // The contents and raw relocation records relaxation has read for a section (either
  // null when it has not): the final link reuses them instead of reading them again.
  void (*relaxed_section_data)(mox_section *section, uint8_t **contents,
                               uint8_t **external_relocs);
};

inline const ecoff_backend_table *ecoff_backend(const mox *abfd) {
  return static_cast<const ecoff_backend_table *>(abfd->xvec->backend_data);
}

// ---------------------------------------------------------------------------------------
// The link hash table of an ECOFF output: generic entries that also carry the external
// record the output will get for them.

struct ecoff_link_hash_entry {
  mox_link_hash_entry root;
  int32_t indx;                       // external index in the output; -1 until written
  mox *abfd;                          // the input whose record describes the symbol
  ecoff_ext_sym esym;                 // that record
  uint8_t written;
  uint8_t small;                      // some input declared it small undefined
};

mox_hash_entry *ecoff_link_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                        const char *string);

// The relaxation ranges of one input, sorted for lookups (built on first use).
struct ecoff_adjust_index {
  const ecoff_value_adjust *list;     // the list the index was built from
  unsigned count;
  mox_vma *starts;                    // sorted
  mox_vma *ends;                      // sorted
  mox_vma *start_sums;                // start_sums[k]: amounts of the k lowest starts
  mox_vma *end_sums;
};

// ---------------------------------------------------------------------------------------
// Private data of an ECOFF handle, zeroed by _mox_ecoff_mkobject in the handle's pool.
//
// Ownership of the debugging tables in `debug_info`:
// - a handle read from a file: every table pointer points into `raw_syments`, one block
//   of the handle's pool; the internal file descriptors are a separate pool array;
// - an output handle of the assembler: the tables are the assembler's own area, borrowed
//   until the program ends, and never freed here;
// - an output handle of the copy engine: the local tables may point into the input
//   handle's raw block (_mox_ecoff_mox_copy_private_mox_data), which must stay open until
//   the output is written;
// - while an object is written, the external symbols and strings are rebuilt with the C
//   allocator; the writer owns them and frees them (and clears the pointers) before it
//   returns.

struct ecoff_object_state {
  uint32_t reloc_filepos;             // where the first section's relocations go
  uint32_t sym_filepos;               // symbolic header; 0 without symbols
  mox_vma text_start;
  mox_vma text_end;
  mox_vma gp;
  int32_t gp_size;                    // small-data limit: 8 when read, else mox_set_gp_size
  uint32_t gprmask;
  uint32_t fprmask;
  uint32_t cprmask[4];
  ecoff_debug_tables debug_info;
  void *raw_syments;                  // the raw debugging block (pool)
  ecoff_canon_symbol *canonical_symbols;
  ecoff_link_hash_entry **sym_hashes;  // one per external symbol (link back end)
  uint32_t sym_hashes_count;
  mox_section **symndx_to_section;    // NUM_RELOC_SECTIONS entries, made on first use
  bool linker;                        // the final link wrote relocations and tables
  ecoff_line_cache *find_line_info;
  bool rdata_in_text;                 // always false for MIPS
  // The section of each local relocation number, looked up once when relocations are
  // first read (a lookup per section would be quadratic in the section count).
  mox_section *reloc_sections[NUM_RELOC_SECTIONS];
  bool reloc_sections_known;
  ecoff_adjust_index adjust_index;    // of debug_info.adjust, for the relocator
};

inline ecoff_object_state *ecoff_data(const mox *abfd) {
  return static_cast<ecoff_object_state *>(abfd->tdata);
}

// ---------------------------------------------------------------------------------------
// Operations

bool _mox_ecoff_mkobject(mox *abfd);
void *_mox_ecoff_mkobject_hook(mox *abfd, const ecoff_filehdr *filehdr,
                               const ecoff_aouthdr *aouthdr);
bool _mox_ecoff_set_arch_mach_hook(mox *abfd, const ecoff_filehdr *filehdr);
uint32_t _mox_ecoff_styp_to_sec_flags(mox *abfd, const ecoff_scnhdr *hdr, const char *name);
uint32_t ecoff_sec_to_styp_flags(const char *name, uint32_t flags);
bool _mox_ecoff_new_section_hook(mox *abfd, mox_section *section);
bool _mox_ecoff_get_section_contents(mox *abfd, mox_section *section, void *location,
                                     file_ptr offset, mox_size_type count);
bool _mox_ecoff_set_section_contents(mox *abfd, mox_section *section, const void *location,
                                     file_ptr offset, mox_size_type count);
bool _mox_ecoff_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine);
int _mox_ecoff_sizeof_headers(mox *abfd, bool relocatable);
bool _mox_ecoff_write_object_contents(mox *abfd);
bool _mox_ecoff_mox_copy_private_mox_data(mox *ibfd, mox *obfd);

// Bytes of the file (or archive member) a handle reads; -1 when unknown. Counts and
// offsets read from a file are checked against it before use.
file_ptr ecoff_file_size(mox *abfd);
// True when [pos, pos + len) lies inside that file (or its size is unknown).
bool ecoff_within_file(mox *abfd, uint64_t pos, uint64_t len);
// Reads `size` bytes at file offset `pos` into `buf` after checking they lie inside the
// file. Either failure sets `bad` (a failed system call keeps its own error).
bool ecoff_read_at(mox *abfd, uint64_t pos, uint64_t size, void *buf, mox_error_type bad);

// In-memory relocations of a CONSTRUCTOR section (section->constructor_chain).
struct ecoff_reloc_chain {
  mox_reloc_entry relent;
  ecoff_reloc_chain *next;
};

// Relocations of one section, read once and cached in section->relocation.
bool ecoff_slurp_reloc_table(mox *abfd, mox_section *section, mox_symbol **symbols);
long _mox_ecoff_canonicalize_reloc(mox *abfd, mox_section *section, mox_reloc_entry **relocs,
                                   mox_symbol **symbols);

// The public gp-value and register-mask operations are in ecoff-api.h.
// What mox_get_gp_size and friends call for an ECOFF handle (no checks beyond a null
// private record, which reads as 0 and ignores sets).
mox_vma _mox_ecoff_get_gp_size(mox *abfd);
void _mox_ecoff_set_gp_size(mox *abfd, mox_vma size);
mox_vma _mox_ecoff_get_gp_value(mox *abfd);
void _mox_ecoff_set_gp_value(mox *abfd, mox_vma value);

// The archive symbol map.
bool _mox_ecoff_slurp_armap(mox *abfd);
bool _mox_ecoff_write_armap(mox *abfd, unsigned elength, mox_armap_out_entry *map,
                            unsigned orl_count, int stridx);
const mox_target *_mox_ecoff_archive_p(mox *abfd);
// Slot of `name` in a table of `size` = 1 << hlog slots, and the odd probe step.
unsigned ecoff_armap_hash(const char *name, unsigned *rehash, unsigned size, unsigned hlog);
// Header name of the map member for a vector: "__________E?E?_ ".
constexpr unsigned ECOFF_ARMAP_NAME_LEN = 16;

// Places every section's relocations after the contents and the symbolic header after
// them; the bytes of relocations, or -1. Once the final link has written the relocations
// (the `linker` flag), the positions it used stay and only the size is counted.
long ecoff_compute_reloc_file_positions(mox *abfd);

// Sum of the relaxation adjustments of `abfd` whose range holds `addr`.
bool ecoff_relax_adjust_at(mox *abfd, mox_vma addr, mox_vma *sum);

// Link slots of the ECOFF vectors (the ECOFF link back end).
mox_link_hash_table *_mox_ecoff_mox_link_hash_table_create(mox *abfd);
bool _mox_ecoff_mox_link_add_symbols(mox *abfd, mox_link_info *info);
bool _mox_ecoff_mox_final_link(mox *abfd, mox_link_info *info);

#endif
