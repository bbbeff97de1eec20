// The ECOFF interface of the assembler and the linker: the symbolic-debugging record types
// with their file forms and swap routines, the tables an output handle carries, the setters
// that hand built tables and external records to an output handle, the register masks, the
// gp value and the MIPS embedded-relocation builder. Nothing else of the ECOFF back end is
// reachable from outside the object-file library.
#ifndef OBJFILE_ECOFF_API_H
#define OBJFILE_ECOFF_API_H

#include <cstddef>
#include <cstdint>

#include "objfile/libmox.h"

struct mox_link_info;

// ---------------------------------------------------------------------------------------
// File-form sizes

constexpr uint16_t ecoff_sym_magic = 0x7009;
constexpr unsigned ecoff_debug_align = 4;
constexpr size_t ecoff_external_hdr_size = 96;
constexpr size_t ecoff_external_dnr_size = 8;
constexpr size_t ecoff_external_pdr_size = 52;
constexpr size_t ecoff_external_sym_size = 12;
constexpr size_t ecoff_external_opt_size = 12;
constexpr size_t ecoff_external_fdr_size = 72;
constexpr size_t ecoff_external_rfd_size = 4;
constexpr size_t ecoff_external_ext_size = 16;
constexpr size_t ecoff_external_aux_size = 4;

// ---------------------------------------------------------------------------------------
// Codes

// Symbol types.
constexpr unsigned stNil = 0, stGlobal = 1, stStatic = 2, stParam = 3, stLocal = 4, stLabel = 5,
                   stProc = 6, stBlock = 7, stEnd = 8, stMember = 9, stTypedef = 10, stFile = 11,
                   stStaticProc = 14, stStruct = 26, stUnion = 27, stEnum = 28;

// Storage classes.
constexpr unsigned scNil = 0, scText = 1, scData = 2, scBss = 3, scRegister = 4, scAbs = 5,
                   scUndefined = 6, scCdbLocal = 7, scBits = 8, scCdbSystem = 9, scRegImage = 10,
                   scInfo = 11, scUserStruct = 12, scSData = 13, scSBss = 14, scRData = 15,
                   scVar = 16, scCommon = 17, scSCommon = 18, scVarRegister = 19, scVariant = 20,
                   scSUndefined = 21, scInit = 22, scBasedVar = 23, scXData = 24, scPData = 25,
                   scFini = 26, scRConst = 27;

// Basic types of an auxiliary type word.
constexpr unsigned btNil = 0, btAdr = 1, btChar = 2, btUChar = 3, btShort = 4, btUShort = 5,
                   btInt = 6, btUInt = 7, btLong = 8, btULong = 9, btFloat = 10, btDouble = 11,
                   btStruct = 12, btUnion = 13, btEnum = 14, btTypedef = 15, btRange = 16,
                   btSet = 17, btComplex = 18, btDComplex = 19, btIndirect = 20, btFixedDec = 21,
                   btFloatDec = 22, btString = 23, btBit = 24, btPicture = 25, btVoid = 26;

// Type qualifiers.
constexpr unsigned tqNil = 0, tqPtr = 1, tqProc = 2, tqArray = 3, tqFar = 4, tqVol = 5;

constexpr uint32_t indexNil = 0xfffff;           // no index
constexpr uint32_t ecoff_stab_marker = 0x8f300;  // index = marker + stab type
constexpr uint32_t ecoff_rfd_escape = 0xfff;     // real file index is in the next aux entry

inline bool ecoff_is_stab(uint32_t index) {
  return index >= ecoff_stab_marker && index <= ecoff_stab_marker + 0xff;
}
inline unsigned ecoff_unmark_stab(uint32_t index) { return index - ecoff_stab_marker; }
inline uint32_t ecoff_mark_stab(unsigned type) { return ecoff_stab_marker + type; }

// ---------------------------------------------------------------------------------------
// Internal forms

// The symbolic header; every offset is a file offset, 0 when the table is absent.
struct ecoff_symbolic_header {
  int16_t magic;
  int16_t vstamp;
  uint32_t iline_max;  // line-number entries (informational)
  uint32_t cb_line;    // bytes of packed line numbers
  uint32_t cb_line_offset;
  uint32_t idn_max;  // dense numbers
  uint32_t cb_dn_offset;
  uint32_t ipd_max;  // procedure descriptors
  uint32_t cb_pd_offset;
  uint32_t isym_max;  // local symbols
  uint32_t cb_sym_offset;
  uint32_t iopt_max;  // optimisation entries
  uint32_t cb_opt_offset;
  uint32_t iaux_max;  // auxiliary entries
  uint32_t cb_aux_offset;
  uint32_t iss_max;  // bytes of local strings
  uint32_t cb_ss_offset;
  uint32_t iss_ext_max;  // bytes of external strings
  uint32_t cb_ss_ext_offset;
  uint32_t ifd_max;  // file descriptors
  uint32_t cb_fd_offset;
  uint32_t crfd;  // relative file descriptors
  uint32_t cb_rfd_offset;
  uint32_t iext_max;  // external symbols
  uint32_t cb_ext_offset;
};

struct ecoff_file_desc {
  mox_vma adr;        // address of the file's first text
  int32_t rss;        // name, in this file's strings; -1 for none
  uint32_t iss_base;  // first byte of this file's local strings
  uint32_t cb_ss;
  uint32_t isym_base;
  uint32_t csym;
  uint32_t iline_base;
  uint32_t cline;
  uint32_t iopt_base;
  uint32_t copt;
  uint16_t ipd_first;
  uint16_t cpd;
  uint32_t iaux_base;
  uint32_t caux;
  uint32_t rfd_base;
  uint32_t crfd;
  unsigned lang : 5;
  unsigned fmerge : 1;
  unsigned freadin : 1;
  unsigned fbigendian : 1;  // byte order of this file's auxiliary entries
  unsigned glevel : 2;
  uint32_t cb_line_offset;  // within the line-number bytes
  uint32_t cb_line;
};

struct ecoff_proc_desc {
  mox_vma adr;   // relative to the file's address
  int32_t isym;  // local index from the file's first symbol, or external index
  int32_t iline;
  uint32_t regmask;
  int32_t regoffset;
  int32_t iopt;
  uint32_t fregmask;
  int32_t fregoffset;
  int32_t frameoffset;
  uint16_t framereg;
  uint16_t pcreg;
  int32_t ln_low;
  int32_t ln_high;
  uint32_t cb_line_offset;  // within the file's line bytes
};

struct ecoff_local_sym {
  int32_t iss;  // string offset
  mox_vma value;
  unsigned st : 6;
  unsigned sc : 5;
  unsigned reserved : 1;
  unsigned index : 20;
};

struct ecoff_ext_sym {
  unsigned jmptbl : 1;
  unsigned cobol_main : 1;
  unsigned weakext : 1;
  unsigned reserved : 13;
  int32_t ifd;           // file descriptor, -1 for none
  ecoff_local_sym asym;  // iss is into the external strings
};

typedef int32_t ecoff_file_ref;  // a relative file descriptor: a file index

struct ecoff_dense_num {
  uint32_t rfd;
  uint32_t index;
};

struct ecoff_rel_index {
  unsigned rfd : 12;
  unsigned index : 20;
};

struct ecoff_opt_entry {
  unsigned ot : 8;
  unsigned value : 24;
  ecoff_rel_index rndx;
  uint32_t offset;
};

struct ecoff_type_word {
  unsigned fbitfield : 1;
  unsigned continued : 1;
  unsigned bt : 6;
  unsigned tq4 : 4;
  unsigned tq5 : 4;
  unsigned tq0 : 4;  // first qualifier in the order of use
  unsigned tq1 : 4;
  unsigned tq2 : 4;
  unsigned tq3 : 4;
};

// One auxiliary entry: a type word, a relative index or a plain number.
union ecoff_aux_entry {
  ecoff_type_word ti;
  ecoff_rel_index rndx;
  int32_t dn_low;
  int32_t dn_high;
  int32_t isym;
  int32_t iss;
  int32_t width;
  int32_t count;
};

// An address range that relaxation moved by `adjust` bytes.
struct ecoff_value_adjust {
  ecoff_value_adjust *next;
  mox_vma start;
  mox_vma end;
  int32_t adjust;
};

// The tables of one handle. For a handle read from a file every table pointer points into
// one raw block; the internal file descriptors are a separate array in the handle's pool.
struct ecoff_debug_tables {
  ecoff_symbolic_header symbolic_header;
  uint8_t *line;
  uint8_t *external_dnr;
  uint8_t *external_pdr;
  uint8_t *external_sym;
  uint8_t *external_opt;
  uint8_t *external_aux;
  char *ss;
  char *ssext;
  uint8_t *external_fdr;
  uint8_t *external_rfd;
  uint8_t *external_ext;
  uint8_t *external_ext_end;  // room left for externals while building
  char *ssext_end;            // room left for external strings while building
  int32_t *ifdmap;            // output file index of each input file, while merging
  ecoff_file_desc *fdr;
  ecoff_value_adjust *adjust;
};

// ---------------------------------------------------------------------------------------
// Swap routines (header byte order of the handle; aux entries by a big-endian flag)

void ecoff_swap_hdr_in(mox *abfd, const void *ext, ecoff_symbolic_header *intern);
void ecoff_swap_dnr_in(mox *abfd, const void *ext, ecoff_dense_num *intern);
void ecoff_swap_pdr_in(mox *abfd, const void *ext, ecoff_proc_desc *intern);
void ecoff_swap_sym_in(mox *abfd, const void *ext, ecoff_local_sym *intern);
void ecoff_swap_opt_in(mox *abfd, const void *ext, ecoff_opt_entry *intern);
void ecoff_swap_fdr_in(mox *abfd, const void *ext, ecoff_file_desc *intern);
void ecoff_swap_rfd_in(mox *abfd, const void *ext, ecoff_file_ref *intern);
void ecoff_swap_ext_in(mox *abfd, const void *ext, ecoff_ext_sym *intern);
void _mox_ecoff_swap_tir_in(int bigend, const void *ext, ecoff_type_word *intern);
void _mox_ecoff_swap_rndx_in(int bigend, const void *ext, ecoff_rel_index *intern);

void ecoff_swap_hdr_out(mox *abfd, const ecoff_symbolic_header *intern, void *ext);
void ecoff_swap_dnr_out(mox *abfd, const ecoff_dense_num *intern, void *ext);
void ecoff_swap_pdr_out(mox *abfd, const ecoff_proc_desc *intern, void *ext);
void ecoff_swap_sym_out(mox *abfd, const ecoff_local_sym *intern, void *ext);
void ecoff_swap_opt_out(mox *abfd, const ecoff_opt_entry *intern, void *ext);
void ecoff_swap_fdr_out(mox *abfd, const ecoff_file_desc *intern, void *ext);
void ecoff_swap_rfd_out(mox *abfd, const ecoff_file_ref *intern, void *ext);
void ecoff_swap_ext_out(mox *abfd, const ecoff_ext_sym *intern, void *ext);
void _mox_ecoff_swap_tir_out(int bigend, const ecoff_type_word *intern, void *ext);
void _mox_ecoff_swap_rndx_out(int bigend, const ecoff_rel_index *intern, void *ext);

// A plain 32-bit auxiliary number (bit width, bounds, stride, end symbol, file index).
int32_t ecoff_get_aux_number(int bigend, const void *ext);
void ecoff_put_aux_number(int bigend, int32_t value, void *ext);

// Sizes and routines of every entry kind, in the order the back-end data record lists them.
struct ecoff_debug_swap_ops {
  uint16_t sym_magic;
  unsigned debug_align;
  size_t external_hdr_size;
  size_t external_dnr_size;
  size_t external_pdr_size;
  size_t external_sym_size;
  size_t external_opt_size;
  size_t external_fdr_size;
  size_t external_rfd_size;
  size_t external_ext_size;
  void (*swap_hdr_in)(mox *, const void *, ecoff_symbolic_header *);
  void (*swap_dnr_in)(mox *, const void *, ecoff_dense_num *);
  void (*swap_pdr_in)(mox *, const void *, ecoff_proc_desc *);
  void (*swap_sym_in)(mox *, const void *, ecoff_local_sym *);
  void (*swap_opt_in)(mox *, const void *, ecoff_opt_entry *);
  void (*swap_fdr_in)(mox *, const void *, ecoff_file_desc *);
  void (*swap_rfd_in)(mox *, const void *, ecoff_file_ref *);
  void (*swap_ext_in)(mox *, const void *, ecoff_ext_sym *);
  void (*swap_tir_in)(int, const void *, ecoff_type_word *);
  void (*swap_rndx_in)(int, const void *, ecoff_rel_index *);
  void (*swap_hdr_out)(mox *, const ecoff_symbolic_header *, void *);
  void (*swap_dnr_out)(mox *, const ecoff_dense_num *, void *);
  void (*swap_pdr_out)(mox *, const ecoff_proc_desc *, void *);
  void (*swap_sym_out)(mox *, const ecoff_local_sym *, void *);
  void (*swap_opt_out)(mox *, const ecoff_opt_entry *, void *);
  void (*swap_fdr_out)(mox *, const ecoff_file_desc *, void *);
  void (*swap_rfd_out)(mox *, const ecoff_file_ref *, void *);
  void (*swap_ext_out)(mox *, const ecoff_ext_sym *, void *);
  void (*swap_tir_out)(int, const ecoff_type_word *, void *);
  void (*swap_rndx_out)(int, const ecoff_rel_index *, void *);
  bool (*read_debug_info)(mox *, mox_section *, ecoff_debug_tables *);
};

// The one table; every ECOFF vector's back-end data points at it (the routines follow the
// handle's header byte order).
extern const ecoff_debug_swap_ops mips_ecoff_debug_swap;

// ---------------------------------------------------------------------------------------
// Handing built tables to an output handle

// The debugging tables of an ECOFF output in object format, whose header and table pointers
// the caller fills; null ("Invalid operation") for any other handle. The tables stay the
// caller's: they must live until the handle is closed and are never freed by the library.
ecoff_debug_tables *mox_ecoff_debug_tables(mox *abfd);
// Copies `tables` (header and pointers) into the handle's private data; false ("Invalid
// operation") unless `abfd` is an ECOFF output in object format.
bool mox_ecoff_set_debug_tables(mox *abfd, const ecoff_debug_tables *tables);
// The swap table of an ECOFF handle (null for others).
const ecoff_debug_swap_ops *mox_ecoff_debug_swap(const mox *abfd);
// Marks a symbol of an ECOFF handle external and gives it `ext` as its external record,
// swapped into a buffer of the handle's pool; false when the handle is not ECOFF.
bool mox_ecoff_set_symbol_external(mox_symbol *sym, const ecoff_ext_sym *ext);
// The small-common section ".scommon" (IS_COMMON), shared by every handle like the
// library's standard sections; the assembler moves small commons into it.
mox_section *ecoff_scom_section();

// ---------------------------------------------------------------------------------------
// gp value and register masks (ECOFF handles in object format; "Invalid operation" and
// 0/false otherwise). The small-data limit is the public mox_get_gp_size/mox_set_gp_size.

mox_vma mox_ecoff_get_gp_value(mox *abfd);
bool mox_ecoff_set_gp_value(mox *abfd, mox_vma gp_value);
bool mox_ecoff_set_regmasks(mox *abfd, uint32_t gprmask, uint32_t fprmask,
                            const uint32_t *cprmask);

// The MIPS embedded-relocation table: fills `relsec` with one word per relocation of
// `datasec`; false with a message in *errmsg for a relocation the table cannot express.
bool mox_mips_ecoff_create_embedded_relocs(mox *abfd, mox_link_info *info,
                                           mox_section *datasec, mox_section *relsec,
                                           char **errmsg);

#endif
