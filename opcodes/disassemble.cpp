// The choice of instruction printer for an open object file.
#include "opcodes/disassemble.h"

#include "opcodes/mips-dis.h"

// Only the public handle queries are used: the printers themselves never see a handle.
disassembler_fn disassembler(const mox *abfd) {
  if (abfd->arch_info->arch != mox_arch_mips) return nullptr;
  return mox_big_endian(abfd) ? print_insn_big_mips : print_insn_little_mips;
}
