// The stabs writer: a debugging-information model turned into the contents of a
// ".stab" section and its ".stabstr" string section, for outputs whose format carries
// stabs in sections.
#ifndef TOOLS_WRSTABS_H
#define TOOLS_WRSTABS_H

#include <cstdint>

#include "debuginfo/debug.h"
#include "objfile/libmox.h"

// Writes the model as 12-byte stab entries in the output's byte order and a string
// table. The two buffers come from xmalloc and are the caller's to free. False after a
// message; the buffers are then not set.
bool write_stabs_in_sections_debugging_info(mox *abfd, debug_handle *dhandle,
                                            uint8_t **psyms, mox_size_type *psymsize,
                                            uint8_t **pstrings, mox_size_type *pstringsize);

// The writer table debug_write drives; its state is the writer's own.
extern const debug_write_fns stab_fns;

#endif
