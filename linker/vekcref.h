// The cross-reference table of --cref and the NOCROSSREFS checks made from it.
#pragma once

#include <cstdio>

#include "objfile/libmox-link.h"

void add_cref(const char *name, mox *abfd, mox_section *section);
void output_cref(FILE *fp);
void check_nocrossrefs();
