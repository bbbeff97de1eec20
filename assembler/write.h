// Object writing: fix-ups, relaxation, relocations and the final hand-over of sections,
// symbols, relocations and contents to the object-file library.
//
// Fix-ups are kept in their frchain's list until the chains of a section are joined
// (frags_chained), and in the section's segment_info list afterwards, always in creation
// order. Relaxation passes walk the variable frags only and stop after a fixed number of
// passes with an error if the sizes do not settle.
#pragma once

#include <cstdint>
#include <cstdio>

#include "assembler/as.h"
#include "objfile/reloc-codes.h"

struct frag;
struct symbol_entry;
struct expression;

// Laid out pointers first and without padding: one is made for nearly every instruction
// that names a symbol. The source file is kept as an index into a table of the names
// met (fixup_file) and the relocation code in one byte (every code is below 256).
struct fixup {
  frag *fx_frag;
  symbol_entry *fx_addsy;       // value: fx_addsy - fx_subsy + fx_offset
  symbol_entry *fx_subsy;
  fixup *fx_next;
  uint32_t fx_file_index;       // see fixup_file
  int32_t fx_where;             // offset of the bytes in fx_frag
  valueT fx_offset;
  valueT fx_addnumber;          // back end's scratch word
  unsigned fx_line;
  signed char fx_pcrel_adjust;
  unsigned char fx_size;        // bytes to patch
  unsigned char fx_r_code;      // a mox_reloc_code: fixup_r_type, fixup_set_r_type
  unsigned fx_pcrel : 1;
  unsigned fx_plt : 1;
  unsigned fx_im_disp : 2;
  unsigned fx_tcbit : 1;        // back end's bit
  unsigned fx_done : 1;
  unsigned fx_no_overflow : 1;
  unsigned fx_signed : 1;
};
static_assert(sizeof(fixup) == 56, "fix-up record layout");
static_assert(MOX_RELOC_UNUSED < 256, "relocation codes fit the fix-up's byte");

// The source file the fix-up was made in.
const char *fixup_file(const fixup *fixp);
inline mox_reloc_code fixup_r_type(const fixup *fixp) {
  return static_cast<mox_reloc_code>(fixp->fx_r_code);
}
inline void fixup_set_r_type(fixup *fixp, mox_reloc_code code) {
  fixp->fx_r_code = static_cast<unsigned char>(code);
}

extern int frags_chained;
extern long n_fixups;

fixup *fix_new(frag *f, long where, int size, symbol_entry *add_symbol, offsetT offset,
               int pcrel, mox_reloc_code r_type);
fixup *fix_new_exp(frag *f, long where, int size, const expression *exp, int pcrel,
                   mox_reloc_code r_type);
void record_alignment(segT seg, int align);
void subsegs_finish();
void write_object_file();
long relax_frag(segT seg, frag *f, long stretch);
void relax_segment(frag *first, segT seg);
valueT relax_align(valueT address, int alignment);
long fixup_segment(fixup *list, segT seg);
void number_to_chars_bigendian(char *buf, valueT val, int n);
void number_to_chars_littleendian(char *buf, valueT val, int n);
void write_print_statistics(FILE *stream);
// Frees the fix-ups and the frags once the object's contents and the listing are written.
void write_free_frags_and_fixups();

// Upper bound of relaxation passes before "relaxation did not settle" is reported.
constexpr int max_relax_passes = 1000;
