// Frags: the pieces of a section's contents.
//
// A frag is a fixed part (bytes whose length is known) followed by an optional variable
// part whose length is settled at the end (alignment, .org, .space, LEB128, machine-
// dependent relaxation, exception-frame advances). The header is followed directly by the
// bytes in its frchain's obstack; only frag_now can grow, and when the obstack chunk is too
// small the frag is closed rather than moved.
#pragma once

#include <cstdint>

#include "assembler/as.h"

struct symbol_entry;
struct list_line;
namespace util { struct obstack; }

enum frag_kind : int {
  rs_dummy = 0,               // not yet set
  rs_fill = 1,                // fr_offset repeats of the fr_var-byte pattern
  rs_align = 2,               // pad to 2^fr_offset, at most fr_subtype bytes (0: no limit)
  rs_align_code = 3,
  rs_org = 4,                 // move to fr_symbol + fr_offset
  rs_machine_dependent = 6,   // the back end's relaxation (fr_subtype is its code)
  rs_space = 7,               // fr_symbol bytes of the pattern
  rs_leb128 = 8,              // fr_symbol as LEB128; fr_subtype 1 signed
  rs_eh_frame = 9,
};

struct frag {
  valueT fr_address;          // address within the section (set when relaxing)
  frag *fr_next;
  offsetT fr_fix;             // bytes of the fixed part
  offsetT fr_var;             // size of one unit of the variable part
  symbol_entry *fr_symbol;    // org target, space/leb128 value, md target
  offsetT fr_offset;          // fill: repeat count; align: exponent; org: target offset
  char *fr_opcode;            // into the bytes, for the back end
  list_line *line;            // listing line current when the frag was started
  frag_kind fr_type;
  uint32_t fr_subtype;        // align: max skip; leb128: signed; md: relax code
  const char *fr_file;        // where the variable part was made
  unsigned fr_line;
  // The fixed part, then the variable part's initial bytes; the obstack grows them right
  // after the header, so they start exactly at sizeof(frag).
  alignas(8) char fr_literal[];
};

extern frag zero_address_frag;
extern frag bss_address_frag;
extern frag dummy_frag;

void frag_init();
frag *frag_alloc(util::obstack *ob);
void frag_new(offsetT old_frags_var_max_size);
void frag_grow(unsigned nchars);
char *frag_more(offsetT nchars);
char *frag_var(frag_kind type, offsetT max_chars, offsetT var, uint32_t subtype,
               symbol_entry *symbol, offsetT offset, char *opcode);
char *frag_variant(frag_kind type, offsetT max_chars, offsetT var, uint32_t subtype,
                   symbol_entry *symbol, offsetT offset, char *opcode);
void frag_wane(frag *f);
void frag_align(int alignment, int fill_character, int max);
void frag_align_pattern(int alignment, const char *fill_pattern, int n_fill, int max);
// Current offset in frag_now (the absolute-section counter in the absolute section).
valueT frag_now_fix();
void frag_append_1_char(int c);
