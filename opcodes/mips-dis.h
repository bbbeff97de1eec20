// The MIPS and MIPS16 instruction printers.
#ifndef OPCODES_MIPS_DIS_H
#define OPCODES_MIPS_DIS_H

#include "opcodes/disassemble.h"
#include "opcodes/mips.h"

extern const char *const reg_names[32];
extern const char *const mips16_reg_names[8];

int print_insn_big_mips(mox_vma address, disassemble_context *info);
int print_insn_little_mips(mox_vma address, disassemble_context *info);
int _print_insn_mips(mox_vma address, uint32_t word, disassemble_context *info);
int print_insn_mips16(mox_vma address, disassemble_context *info);

void print_insn_arg(char letter, uint32_t word, mox_vma address, disassemble_context *info);
// address is that of the instruction halfword (after any extend prefix), or of the
// second halfword of a jal; extend holds the prefix's 11 bits or that second halfword.
void print_mips16_insn_arg(char letter, const mips_opcode_row *row, unsigned halfword,
                           bool use_extend, unsigned extend, mox_vma address,
                           disassemble_context *info);

// The ISA level (1-4) and CPU that a machine number stands for, and whether a row's
// membership word admits them.
struct mips_isa_cpu {
  int isa;
  unsigned long cpu;
};
mips_isa_cpu mips_isa_of_mach(unsigned long mach);
bool mips_membership_admits(uint32_t membership, mips_isa_cpu target);

#endif
