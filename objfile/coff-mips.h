// MIPS ECOFF: header and relocation-record byte layouts, the relocation types and their
// howto table, the special functions the generic relocation engine calls, the link-time
// relocator the ECOFF final link runs on raw records, the embedded-PIC relaxation of long
// calls, the run-time relocation table of --embedded-relocs, and the three MIPS ECOFF
// target vectors with their back-end table.
#ifndef OBJFILE_COFF_MIPS_H
#define OBJFILE_COFF_MIPS_H

#include <cstdint>

#include "objfile/ecoff.h"
#include "objfile/libmox-target.h"
#include "objfile/libmox.h"

// Relocation types.
enum mips_reloc_type : unsigned {
  MIPS_R_IGNORE = 0,
  MIPS_R_REFHALF = 1,
  MIPS_R_REFWORD = 2,
  MIPS_R_JMPADDR = 3,
  MIPS_R_REFHI = 4,
  MIPS_R_REFLO = 5,
  MIPS_R_GPREL = 6,
  MIPS_R_LITERAL = 7,
  MIPS_R_PCREL16 = 12,
  MIPS_R_RELHI = 13,
  MIPS_R_RELLO = 14,
  MIPS_R_SWITCH = 22,
};
constexpr unsigned MIPS_R_COUNT = 23;

extern const mox_reloc_howto mips_howto_table[MIPS_R_COUNT];

// Types whose 24-bit field is an offset from ".text" rather than a section number.
inline bool mips_reloc_has_offset(unsigned type, bool external) {
  return type == MIPS_R_SWITCH ||
         (!external && (type == MIPS_R_RELHI || type == MIPS_R_RELLO));
}

// Header swaps; the writers return the bytes written (0 for a section header whose
// relocation count overflowed).
void mips_ecoff_swap_filehdr_in(mox *abfd, const void *ext, ecoff_filehdr *intern);
void mips_ecoff_swap_aouthdr_in(mox *abfd, const void *ext, ecoff_aouthdr *intern);
void mips_ecoff_swap_scnhdr_in(mox *abfd, const void *ext, ecoff_scnhdr *intern);
unsigned mips_ecoff_swap_filehdr_out(mox *abfd, const ecoff_filehdr *intern, void *ext);
unsigned mips_ecoff_swap_aouthdr_out(mox *abfd, const ecoff_aouthdr *intern, void *ext);
unsigned mips_ecoff_swap_scnhdr_out(mox *abfd, const ecoff_scnhdr *intern, void *ext);
bool mips_ecoff_bad_format_hook(mox *abfd, const ecoff_filehdr *filehdr);

// Relocation records.
void mips_ecoff_swap_reloc_in(mox *abfd, const void *ext, ecoff_internal_reloc *intern);
void mips_ecoff_swap_reloc_out(mox *abfd, const ecoff_internal_reloc *intern, void *ext);
// False (with "Bad value") for a type the table does not have.
bool mips_adjust_reloc_in(mox *abfd, const ecoff_internal_reloc *intern, mox_reloc_entry *rptr);
void mips_adjust_reloc_out(mox *abfd, const mox_reloc_entry *rel, ecoff_internal_reloc *intern);
const mox_reloc_howto *mips_mox_reloc_type_lookup(mox *abfd, mox_reloc_code code);

// Special functions of the howto table.
mox_reloc_status mips_generic_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                    void *data, mox_section *input_section, mox *output_mox,
                                    char **error_message);
mox_reloc_status mips_refhi_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message);
mox_reloc_status mips_reflo_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message);
mox_reloc_status mips_gprel_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message);
mox_reloc_status mips_relhi_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message);
mox_reloc_status mips_rello_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message);
mox_reloc_status mips_switch_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                   void *data, mox_section *input_section, mox *output_mox,
                                   char **error_message);

// A high half waiting for its low half. The lists belong to one contents buffer of one
// section: a special function called for another buffer or section drops them first.
struct mips_hi_pending {
  mips_hi_pending *next;
  uint8_t *addr;              // the instruction, inside the contents buffer
  mox_vma addend;             // value to add
  uint32_t original;          // the instruction before its provisional relocation
};
extern mips_hi_pending *mips_refhi_list;
extern mips_hi_pending *mips_relhi_list;
// Frees both lists (each high half keeps its provisional, low-half-zero value).
void mips_clear_pending_hi();

// ---------------------------------------------------------------------------------------
// Linking

// A widened branch grows ".text" by this much: "bal" becomes five instructions.
constexpr mox_vma PCREL16_EXPANSION_ADJUSTMENT = 16;

// A PC-relative span of a relaxed section that a widened branch may cross: the records
// `index` (and `index + 1` for a RELHI/RELLO pair) take 16 for each widened branch in
// [start, stop) and -16 for each in [stop, start).
struct mips_relax_span {
  mox_vma start;
  mox_vma stop;
  uint32_t index;
  bool pair;
};

// An external of the input defined in the relaxed section: its value before any widening,
// and the address its record gives (which decides whether a branch moves it).
struct mips_relax_symbol {
  ecoff_link_hash_entry *h;
  mox_vma record_value;
  mox_vma base_value;
};

// Relaxation data of an input section (the input's pool, section->used_by_mox): the raw
// records read once, the contents when the link keeps memory, and one adjustment per
// record (1 marks a widened branch). The rest indexes the widened branches by address so
// that a pass costs O(records log branches) however many branches grow.
struct mips_relax_data {
  uint8_t *external_relocs;
  uint8_t *contents;
  int32_t *offsets;
  mox_vma *branch_addrs;          // sorted addresses of the external PCREL16 records
  uint32_t branch_count;
  uint32_t *widened;              // Fenwick tree of widened branches over branch_addrs
  mips_relax_span *spans;
  uint32_t span_count;
  mips_relax_symbol *symbols;     // sorted by entry
  uint32_t symbol_count;
  bool prepared;                  // spans and symbols built
};

// The relaxed-section-data hook of the back-end table.
void mips_relaxed_section_data(mox_section *section, uint8_t **contents,
                               uint8_t **external_relocs);

// The raw records of a section, read once into its relaxation data.
bool mips_read_relocs(mox *abfd, mox_section *sec);

// The relocate-section hook of the back-end table. `contents` holds the larger of the raw
// and the cooked size; for a relocatable output the raw records are rewritten in place.
bool mips_relocate_section(mox *output_mox, mox_link_info *info, mox *input_mox,
                           mox_section *input_section, uint8_t *contents,
                           uint8_t *external_relocs);
bool mips_relax_section(mox *abfd, mox_section *sec, mox_link_info *info, bool *again);

extern const ecoff_backend_table mips_ecoff_backend_data;

#endif
