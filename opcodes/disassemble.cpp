// The choice of instruction printer for an open object file.
#include "opcodes/disassemble.h"

#include "opcodes/mips-dis.h"

// The handle's records are read directly, so the printers need nothing of the
// object-file library at link time.
disassembler_fn disassembler(const mox *abfd) {
  if (abfd->arch_info->arch != mox_arch_mips) return nullptr;
  return mox_big_endian(abfd) ? print_insn_big_mips : print_insn_little_mips;
}
