// ECOFF symbolic debugging tables: the 96-byte symbolic header, the file forms of every
// debugging entry kind in both header byte orders and their swap routines, reading the
// tables of a handle in one block, and the canonical symbols built from them.
//
// Merging tables of several inputs, writing them and the address-to-line lookup live in
// objfile/ecofflink. The container (objfile/ecoff) owns the handle's private data, which
// embeds one ecoff_debug_tables.
#ifndef OBJFILE_ECOFF_DEBUG_H
#define OBJFILE_ECOFF_DEBUG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "objfile/ecoff-api.h"
#include "objfile/libmox-target.h"
#include "objfile/libmox.h"


// ---------------------------------------------------------------------------------------
// Canonical symbols

struct ecoff_canon_symbol {
  mox_symbol symbol;
  ecoff_file_desc *fdr;  // the symbol's file, or none
  bool local;
  const uint8_t *native;  // the symbol's record in the raw block (SYMR or EXTR form)
};

inline ecoff_canon_symbol *ecoffsymbol(mox_symbol *sym) {
  return reinterpret_cast<ecoff_canon_symbol *>(sym);
}

// The small-common section ".scommon" (IS_COMMON) and the debugging-only section
// "*DEBUG*", shared by every handle like the library's standard sections.
mox_section *ecoff_scom_section();
mox_section *ecoff_debug_section();

// ---------------------------------------------------------------------------------------
// Reading and symbol operations

bool ecoff_slurp_symbolic_header(mox *abfd);
bool _mox_ecoff_slurp_symbolic_info(mox *abfd, mox_section *ignore, ecoff_debug_tables *debug);
bool _mox_ecoff_slurp_symbol_table(mox *abfd);
long _mox_ecoff_get_symtab_upper_bound(mox *abfd);
long _mox_ecoff_get_symtab(mox *abfd, mox_symbol **alocation);
mox_symbol *_mox_ecoff_make_empty_symbol(mox *abfd);
// Hands `add` the name of every symbol an archive index lists (defined, and global, weak
// or indirect, or in a common section), in canonical-symbol order, with the same checks
// and failures as reading the canonical symbols; when they have not been read, builds
// none of them. False when the symbols cannot be read or `add` fails.
bool ecoff_armap_symbol_names(mox *abfd, bool (*add)(void *cookie, const char *name),
                              void *cookie);
void _mox_ecoff_print_symbol(mox *abfd, FILE *file, mox_symbol *symbol, mox_print_symbol_type how);
void _mox_ecoff_get_symbol_info(mox *abfd, mox_symbol *symbol, symbol_info *ret);
bool _mox_ecoff_mox_is_local_label_name(mox *abfd, const char *name);

// Checks on tables read from a file: every range a file descriptor claims lies inside the
// tables the header counts (and its name inside its strings).
bool ecoff_fdr_in_tables(const ecoff_symbolic_header &h, const ecoff_file_desc &f);
// The string at `iss` of a table of `size` bytes, or null when it is not a terminated string
// inside the table; -1 ("no name") gives "".
const char *ecoff_checked_name(const char *table, uint64_t size, int64_t iss);

// The text of the type at auxiliary entry `indx` of file `fdr`.
std::string ecoff_type_to_string(mox *abfd, const ecoff_file_desc *fdr, uint32_t indx);

#endif
