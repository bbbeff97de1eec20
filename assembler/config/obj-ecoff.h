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
