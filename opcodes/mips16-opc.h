// The MIPS16 opcode table mips16_opcodes.  The row record and its vocabulary are
// in mips.h.
#ifndef OPCODES_MIPS16_OPC_H
#define OPCODES_MIPS16_OPC_H

#include "opcodes/mips.h"

#endif
