// Format-independent symbol services: the output symbol table, local labels, the one-letter
// symbol classes the tools print, the symbol information record, the seven-letter flag
// print, and reading symbols in compact form.
//
// Reading a file's symbols is the target's get_symtab_upper_bound / get_symtab pair.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

bool mox_set_symtab(mox *abfd, mox_symbol **symbols, unsigned count) {
  if (abfd->format != mox_object || abfd->direction == read_direction ||
      abfd->direction == both_direction) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  abfd->outsymbols = symbols;
  abfd->symcount = count;
  return true;
}

bool mox_is_local_label(mox *abfd, mox_symbol *sym) {
  if ((sym->flags & (BSF_GLOBAL | BSF_WEAK)) != 0) return false;
  if (sym->name == nullptr) return false;
  return MOX_SEND(abfd, _mox_is_local_label_name, (abfd, sym->name));
}

namespace {

struct section_to_type {
  const char *section;
  char type;
};

// The first row whose name begins the section's name gives the letter.
constexpr section_to_type stt[] = {
    {"*DEBUG*", 'N'}, {".bss", 'b'},     {"zerovars", 'b'}, {".data", 'd'},
    {"vars", 'd'},    {".rdata", 'r'},   {".rodata", 'r'},  {".sbss", 's'},
    {".scommon", 'c'}, {".sdata", 'g'},  {".text", 't'},    {"code", 't'},
};

char coff_section_type(const char *name) {
  for (const section_to_type &row : stt) {
    if (strncmp(name, row.section, strlen(row.section)) == 0) return row.type;
  }
  return '?';
}

}  // namespace

int mox_decode_symclass(mox_symbol *symbol) {
  if (symbol->section != nullptr && mox_is_com_section(symbol->section)) return 'C';
  if (mox_is_und_section(symbol->section)) return 'U';
  if (mox_is_ind_section(symbol->section)) return 'I';
  if (symbol->flags & BSF_WEAK) return 'W';
  if ((symbol->flags & (BSF_LOCAL | BSF_GLOBAL)) == 0) return '?';

  int c;
  if (mox_is_abs_section(symbol->section))
    c = 'a';
  else if (symbol->section != nullptr)
    c = coff_section_type(symbol->section->name);
  else
    return '?';
  if (symbol->flags & BSF_GLOBAL) c = toupper(c);
  return c;
}

const char *mox_symbol_info(mox_symbol *symbol, symbol_info *ret) {
  ret->type = static_cast<char>(mox_decode_symclass(symbol));
  if (ret->type == 'U')
    ret->value = 0;
  else
    ret->value = symbol->value + (symbol->section ? symbol->section->vma : 0);
  ret->name = symbol->name;
  return symbol->name;
}

void mox_print_symbol_vandf(FILE *file, mox_symbol *symbol) {
  uint32_t type = symbol->flags;
  mox_vma address = symbol->value;
  if (symbol->section != nullptr) address += symbol->section->vma;
  fprintf(file, "%08lx", static_cast<unsigned long>(address));
  // A symbol is never both a debugging and a dynamic one, nor more than one of
  // function, file and object.
  fprintf(file, " %c%c%c%c%c%c%c",
          (type & BSF_LOCAL) ? ((type & BSF_GLOBAL) ? '!' : 'l') : ((type & BSF_GLOBAL) ? 'g' : ' '),
          (type & BSF_WEAK) ? 'w' : ' ', (type & BSF_CONSTRUCTOR) ? 'C' : ' ',
          (type & BSF_WARNING) ? 'W' : ' ', (type & BSF_INDIRECT) ? 'I' : ' ',
          (type & BSF_DEBUGGING) ? 'd' : (type & BSF_DYNAMIC) ? 'D' : ' ',
          (type & BSF_FUNCTION) ? 'F' : (type & BSF_FILE) ? 'f' : (type & BSF_OBJECT) ? 'O' : ' ');
}

long _mox_generic_read_minisymbols(mox *abfd, bool dynamic, void **minisymsp, unsigned *sizep) {
  long storage = dynamic ? MOX_SEND(abfd, _mox_get_dynamic_symtab_upper_bound, (abfd))
                         : mox_get_symtab_upper_bound(abfd);
  if (storage < 0) return -1;
  // Never less than the terminating null the symbol readers store.
  size_t bytes = static_cast<size_t>(storage);
  if (bytes < sizeof(mox_symbol *)) bytes = sizeof(mox_symbol *);
  mox_symbol **syms = static_cast<mox_symbol **>(mox_malloc(bytes));
  if (syms == nullptr) return -1;
  long symcount = dynamic ? MOX_SEND(abfd, _mox_canonicalize_dynamic_symtab, (abfd, syms))
                          : mox_canonicalize_symtab(abfd, syms);
  if (symcount < 0) {
    free(syms);
    return -1;
  }
  *minisymsp = syms;
  *sizep = sizeof(mox_symbol *);
  return symcount;
}

mox_symbol *_mox_generic_minisymbol_to_symbol(mox *, bool, const void *minisym, mox_symbol *) {
  return *static_cast<mox_symbol *const *>(minisym);
}
