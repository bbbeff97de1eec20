// The stabs reader: turns stabs (type, description, value, string), handed over one at
// a time, into the debugging-information model; with the argument demangler that
// recovers the argument types of C++ methods given only by a mangled name.
#ifndef DEBUGINFO_STABS_H
#define DEBUGINFO_STABS_H

#include "debuginfo/debug.h"
#include "objfile/libmox.h"

// Stab type codes the reader acts on.
inline constexpr int N_FN_SEQ = 12;
inline constexpr int N_FN = 31;
inline constexpr int N_FUN = 36;
inline constexpr int N_MAIN = 42;
inline constexpr int N_OBJ = 56;
inline constexpr int N_OPT = 60;
inline constexpr int N_SLINE = 68;
inline constexpr int N_ENDM = 98;
inline constexpr int N_SO = 100;
inline constexpr int N_BINCL = 130;
inline constexpr int N_SOL = 132;
inline constexpr int N_EINCL = 162;
inline constexpr int N_LBRAC = 192;
inline constexpr int N_EXCL = 194;
inline constexpr int N_RBRAC = 224;
inline constexpr int N_BCOMM = 226;
inline constexpr int N_ECOMM = 228;

struct stab_handle;

// A reader state for one read; it lives in the model's memory. `abfd` (may be null)
// gives the symbol leading character; the symbols give the addresses of globals.
stab_handle *start_stab(debug_handle *dhandle, mox *abfd, bool sections, mox_symbol **syms,
                        long symcount);
// One stab; false after a bad stab or a failed model operation (already reported).
// The string must stay alive as long as the model.
bool parse_stab(debug_handle *dhandle, stab_handle *handle, int type, int desc, mox_vma value,
                const char *string);
// Closes an open function and turns the cross references never defined into empty
// tagged types.
bool finish_stab(debug_handle *dhandle, stab_handle *handle);

// The argument types of a method from its mangled physical name (null-terminated, in
// the model's memory), or null after a message.
debug_type *stab_demangle_argtypes(debug_handle *dhandle, stab_handle *info,
                                   const char *physname, bool *pvarargs);

#endif
