// Raw binary images: the "binary" vector.
//
// A file read with it is one ".data" section holding the whole file, with the symbols
// _binary_<name>_start, _end and _size; a file written with it gets each loadable
// section at its load address minus the lowest one. Probing never tries it.
#ifndef OBJFILE_BINARY_H
#define OBJFILE_BINARY_H

#include "objfile/libmox-target.h"
#include "objfile/libmox.h"

const mox_target *binary_object_p(mox *abfd);
bool binary_mkobject(mox *abfd);
bool binary_get_section_contents(mox *abfd, mox_section *section, void *location,
                                 file_ptr offset, mox_size_type count);
bool binary_set_section_contents(mox *abfd, mox_section *section, const void *location,
                                 file_ptr offset, mox_size_type count);
long binary_get_symtab_upper_bound(mox *abfd);
long binary_get_symtab(mox *abfd, mox_symbol **alocation);
mox_symbol *binary_make_empty_symbol(mox *abfd);
void binary_get_symbol_info(mox *abfd, mox_symbol *symbol, symbol_info *ret);
int binary_sizeof_headers(mox *abfd, bool relocatable);

#endif
