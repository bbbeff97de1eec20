// Reading the debugging information of an opened object file into a model: stabs in
// stab sections, stabs in the symbol table (a.out files), IEEE-695 records in a
// ".debug" section (IEEE files), and, for COFF files, the native COFF symbols.
#ifndef DEBUGINFO_RDDBG_H
#define DEBUGINFO_RDDBG_H

#include "debuginfo/debug.h"
#include "objfile/libmox.h"

// A new model, or null after a message (a file without debugging information gives
// "FILE: no recognized debugging information"). `syms` are the file's canonical
// symbols. The caller frees the model with debug_free.
debug_handle *read_debugging_info(mox *abfd, mox_symbol **syms, long symcount);

// The steps of read_debugging_info: false on a failure, `*pfound` set when they found
// debugging information.
bool read_section_stabs_debugging_info(mox *abfd, mox_symbol **syms, long symcount,
                                       debug_handle *dhandle, bool *pfound);
bool read_symbol_stabs_debugging_info(mox *abfd, mox_symbol **syms, long symcount,
                                      debug_handle *dhandle, bool *pfound);
bool read_ieee_debugging_info(mox *abfd, debug_handle *dhandle, bool *pfound);

// The ring of the last 16 stabs, printed when the stabs reader fails.
void save_stab(int type, int desc, mox_vma value, const char *string);
void stab_context();
void free_saved_stabs();

#endif
