// The ECOFF symbolic-debugging builder: collects source files, procedures with their frame
// descriptions, blocks, debugging symbols with their type information, line numbers and
// stabs while the input is read, and at the end lays every table out in its file form in
// one buffer and fills the symbolic header.
//
// Not here: the object-format record, the section order and the hand-over of the tables
// to the output handle (config/obj-ecoff); the entry layouts and swap routines
// (objfile/ecoff-api.h). The hooks the core calls by name are declared in obj.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assembler/as.h"

struct ecoff_symbolic_header;
struct ecoff_debug_swap_ops;

// A debugging directive was used (the MIPS relocation rules read it).
extern int ecoff_debugging_seen;

// Directive handlers of the object-format table.
void ecoff_directive_begin(int);
void ecoff_directive_bend(int);
void ecoff_directive_def(int);
void ecoff_directive_dim(int);
void ecoff_directive_endef(int);
void ecoff_directive_end(int);
void ecoff_directive_ent(int);
void ecoff_directive_extern(int);
void ecoff_directive_file(int);
void ecoff_directive_fmask(int);
void ecoff_directive_frame(int);
void ecoff_directive_loc(int);
void ecoff_directive_mask(int);
void ecoff_directive_scl(int);
void ecoff_directive_size(int);
void ecoff_directive_tag(int);
void ecoff_directive_type(int);
void ecoff_directive_val(int);
void ecoff_directive_weakext(int);

// The current procedure's gp prologue size (no directive of this build calls it).
void ecoff_set_gp_prolog_size(int size);

// Builds every table into one buffer from xmalloc (*bufp, owned by the caller), fills
// `hdr` with counts and buffer offsets and returns the total size.
unsigned long ecoff_build_debug(ecoff_symbolic_header *hdr, char **bufp,
                                const ecoff_debug_swap_ops *backend);

// ---------------------------------------------------------------------------------------
// Pure pieces of the builder, exposed for the unit tests.

// One line entry as the line-number encoder sees it.
struct ecoff_line_step {
  int32_t delta;    // line change from the previous entry (0 after a procedure change)
  int32_t count;    // instructions (4-byte words) that belong to the line
};
// Appends the packed bytes of one entry to out (room for 3 + 3 * 32768 bytes is plenty);
// returns the number written.
size_t ecoff_encode_line_step(ecoff_line_step step, uint8_t *out);

// A COFF .type argument decoded: the ECOFF basic type, the qualifiers innermost first
// (ECOFF order) and whether the outermost procedure qualifier was taken as "function".
struct ecoff_coff_type {
  unsigned basic_type;
  unsigned num_tq;
  unsigned tq[6];
  bool is_function;
  bool too_complex;   // qualifiers beyond six were dropped
  bool bad;           // a zero qualifier group below set bits
};
ecoff_coff_type ecoff_decode_coff_type(uint32_t value);
