// Default callbacks a disassembler's caller can put in its context: a reader over
// an in-memory buffer, a read-error reporter, a plain address printer and a
// symbol test.
#ifndef OPCODES_DIS_BUF_H
#define OPCODES_DIS_BUF_H

#include "opcodes/disassemble.h"

int buffer_read_memory(mox_vma address, uint8_t *destination, unsigned length,
                       disassemble_context *info);
void perror_memory(int error, mox_vma address, disassemble_context *info);
void generic_print_address(mox_vma address, disassemble_context *info);
int generic_symbol_at_address(mox_vma address, disassemble_context *info);

#endif
