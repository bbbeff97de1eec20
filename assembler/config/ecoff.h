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

// The line entries of a run, packed in recording order: an entry is usually one byte (its
// line and offset changes from the entry before), and a change of file, procedure or frag
// is a marker in the stream. Entries made outside any procedure get the next procedure
// when one starts (ecoff_line_store_set_proc); a reader stops at those left without one.
struct frag;
struct ecoff_line_chunk;
struct ecoff_line_entry {
  void *file;         // the builder's file record
  void *proc;         // its procedure record, or null outside any procedure
  frag *frag_ptr;
  valueT paddr;       // offset in the frag
  int32_t lineno;
};
struct ecoff_line_store {
  ecoff_line_chunk *first;
  ecoff_line_chunk *last;
  unsigned char *noproc_marker;   // the procedure marker still waiting for a procedure
  ecoff_line_entry prev;          // the entry written last
  bool started;
};
void ecoff_line_store_add(ecoff_line_store *store, const ecoff_line_entry *entry);
// Gives `proc` to the entries written since the last procedure ended.
void ecoff_line_store_set_proc(ecoff_line_store *store, void *proc);
// Frees every chunk and empties the store.
void ecoff_line_store_free(ecoff_line_store *store);

struct ecoff_line_reader {
  const ecoff_line_chunk *chunk;
  size_t pos;
  ecoff_line_entry cur;
};
ecoff_line_reader ecoff_line_reader_start(const ecoff_line_store *store);
// The next entry; false at the end of the store or at entries left without a procedure.
bool ecoff_line_reader_next(ecoff_line_reader *reader, ecoff_line_entry *entry);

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
