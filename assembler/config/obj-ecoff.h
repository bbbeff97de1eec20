// The ECOFF object format of the assembler: the operations record every MIPS emulation
// selects (obj.h declares it and the hooks), the object-format directive table, the final
// order and addresses of the sections, and the hand-over of the symbolic-debugging tables
// and register masks to the output handle.
//
// Not here: building the tables (config/ecoff), writing the file (the object-file library).
#pragma once

#include "assembler/obj.h"

struct pseudo_op_entry;

// The object-format directive table, ended by a row with a null name.
extern const pseudo_op_entry obj_pseudo_table[];

// The twelve section names whose order and addresses are fixed, .text first.
extern const char *const ecoff_section_order[12];

// Step one of ecoff_frob_file: sections of other names get addresses from 0 in order of
// appearance, then the fixed names in the fixed order; the list becomes the fixed-name
// sections followed by the others, most recent first.
void ecoff_order_sections(mox *abfd);
