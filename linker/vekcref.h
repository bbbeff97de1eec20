// The cross-reference table of --cref and the NOCROSSREFS checks made from it.
#pragma once

#include <cstdio>

#include "objfile/libmox-link.h"

void add_cref(const char *name, mox *abfd, mox_section *section);
void output_cref(FILE *fp);
void check_nocrossrefs();

// The file's canonical symbols, kept with its input statement when it has one (*kept is
// then true, else the caller owns the table). A failed size query is reported with
// `size_error`, which callers word differently; a failed read is always fatal.
mox_symbol **read_input_symbols(mox *abfd, const char *size_error, bool *kept);
