// Constructor and destructor sets: elements collected while symbols are added, turned into
// tables of data (or, in relocatable output, reloc) statements in the constructor list.
#pragma once

#include "objfile/libmox-link.h"

struct ctor_set_element {
  ctor_set_element *next;
  const char *name;                 // null for add-to-set elements
  mox_section *section;
  mox_vma value;
};

struct ctor_set {
  ctor_set *next;
  mox_link_hash_entry *h;           // the set's symbol
  mox_reloc_code reloc;
  unsigned count;
  ctor_set_element *elements;
  ctor_set_element **elements_tail;
};

extern ctor_set *sets;              // newest first

void vekctor_add_set_entry(mox_link_hash_entry *h, mox_reloc_code reloc, const char *name,
                           mox_section *section, mox_vma value);
void vekctor_build_sets();
