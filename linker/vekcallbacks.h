// The link callbacks through which the object-file library reports to the linker, and the
// symbol-list options that fill the link information's tables (-y, --wrap,
// --retain-symbols-file).
#pragma once

#include "objfile/libmox-link.h"

extern const link_callbacks vek_link_callbacks;

void add_ysym(const char *name);
void add_wrap(const char *name);
void add_keepsyms_file(const char *filename);
