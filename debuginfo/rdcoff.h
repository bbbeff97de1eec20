// The COFF symbol reader: native COFF symbols (storage classes, type codes and
// auxiliary entries) into the debugging-information model. Only files of the COFF
// family are read this way; no format of this system is one, so for the system's own
// objects the library's symbol accessors answer "Invalid operation".
#ifndef DEBUGINFO_RDCOFF_H
#define DEBUGINFO_RDCOFF_H

#include "debuginfo/debug.h"
#include "objfile/libmox.h"

// Where the reader gets each symbol's native entries and line numbers.
struct coff_symbol_source {
  bool (*get_syment)(mox *abfd, mox_symbol *symbol, coff_internal_syment *entry);
  bool (*get_auxent)(mox *abfd, mox_symbol *symbol, int index, coff_internal_auxent *entry);
  alent *(*get_lineno)(mox *abfd, mox_symbol *symbol);
};

// The library's accessors.
extern const coff_symbol_source coff_library_symbols;

// Reads the symbols into the model through the library's accessors; false after a
// message.
bool parse_coff(mox *abfd, mox_symbol **syms, long symcount, debug_handle *dhandle);
bool parse_coff_from(mox *abfd, mox_symbol **syms, long symcount, debug_handle *dhandle,
                     const coff_symbol_source *source);

// The program name that the COFF reader's messages begin with.
void debug_set_program_name(const char *name);

#endif
