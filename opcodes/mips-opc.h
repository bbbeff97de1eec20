// The MIPS opcode table: mips_builtin_opcodes and the replaceable current table
// mips_opcodes.  The row record and its vocabulary are in mips.h.
#ifndef OPCODES_MIPS_OPC_H
#define OPCODES_MIPS_OPC_H

#include "opcodes/mips.h"

#endif
