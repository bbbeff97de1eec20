// Short names of stab type codes ("FUN", "SLINE"), for stab listings and the stabs
// reader's error context.
#ifndef DEBUGINFO_STAB_SYMS_H
#define DEBUGINFO_STAB_SYMS_H

// The name without its "N_" prefix, or null for a code that has none (0 included).
const char *mox_get_stab_name(int code);

#endif
