// Sections and subsections: one frag chain (frchain) per (section, subsection) in use,
// the per-section segment_info, and the current-place globals now_seg, now_subseg,
// frag_now, frchain_now.
#pragma once

#include <cstdio>

#include "assembler/as.h"
#include "assembler/hash.h"
#include "utility/obstack.h"

struct frag;
struct fixup;
struct symbol_entry;

struct frchain {
  frag *frch_root;            // first frag
  frag *frch_last;            // last frag
  frchain *frch_next;         // sorted by section, then subsection
  segT frch_seg;
  int frch_subseg;
  fixup *fix_root;            // fix-ups made while this chain was current
  fixup *fix_tail;
  util::obstack frch_obstack; // the chain's frags
  frag *frch_frag_now;        // frag_now when the chain was last left
  const char *frch_seg_name;  // the section's name, still there for the statistics at exit
  int frch_frag_count;        // frags walked from frch_root, once the frags are freed
};

struct segment_info {
  frchain *frchainP;          // first frchain of the section
  unsigned hadone : 1;
  unsigned bss : 1;           // no contents
  fixup *fix_root;            // the section's fix-ups once the chains are joined
  fixup *fix_tail;
  segT bfd_section;
  symbol_entry *sym;          // the section symbol
  unsigned stabu_size;        // stab string-table size
  unsigned order;             // creation order: sorts the frchain list
  symbol_entry *name_sym;     // the symbol of the section's name, once names are released
  hash_read_cost name_cost;   // what looking the name up would have counted
  unsigned name_sym_noted : 1;
};

extern segT now_seg;
extern int now_subseg;
extern frag *frag_now;
extern frchain *frchain_now;
extern frchain *frchain_root;
extern frchain *absolute_frchain;
extern segment_info abs_seg_info;
extern segment_info und_seg_info;
// The location counter while the current section is the absolute section.
extern valueT abs_section_offset;

void subsegs_begin();
segT subseg_new(const char *name, int subseg);
segT subseg_force_new(const char *name, int subseg);
void subseg_set(segT seg, int subseg);
void subseg_change(segT seg, int subseg);
segment_info *seg_info(segT seg);
symbol_entry *section_symbol(segT seg);
// Looks up, for every section still without a section symbol, the symbol of its name, for
// a section symbol made after the symbol names are released.
void subsegs_note_section_names();
void subsegs_print_statistics(FILE *stream);
// Frees every chain's frags once nothing reads them again (the object and the listing are
// written); the statistics then print the counts kept here.
void subsegs_free_frags();

// An ordinary section: not absolute, undefined, register or expression.
bool section_is_ordinary(segT seg);
