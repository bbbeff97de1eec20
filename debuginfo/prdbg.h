// The C-like printer: a model printed as declarations annotated with addresses,
// sizes, bit positions and class ids in comments.
#ifndef DEBUGINFO_PRDBG_H
#define DEBUGINFO_PRDBG_H

#include <cstdio>

#include "debuginfo/debug.h"

// Prints the whole model on the stream; false when the walk failed (the output so
// far stays written).
bool print_debugging_info(FILE *f, debug_handle *dhandle);

// The printer's writer table, for debug_write.
extern const debug_write_fns pr_fns;

#endif
