// The choice of printer for a handle.
#include <gtest/gtest.h>

#include "objfile/libmox-target.h"
#include "opcodes/disassemble.h"
#include "opcodes/mips-dis.h"

namespace {

// Checks which printer disassembler returns for a handle's architecture and byte order.
// fake_handle links a target vector and an architecture record into a handle, and each case
// compares the returned function pointer. The handle points at its sibling members, so the object
// has to stay where it was built.
struct fake_handle {
  mox_target vector{};
  mox_arch_info arch{};
  mox handle{};

  fake_handle(mox_architecture code, unsigned long mach, mox_endian order) {
    vector.byteorder = order;
    vector.header_byteorder = order;
    arch.arch = code;
    arch.mach = mach;
    handle.xvec = &vector;
    handle.arch_info = &arch;
  }
};

TEST(Disassembler, ByArchitectureAndByteOrder) {
  // On MIPS an unknown byte order gives the little-endian printer; the two other architectures
  // give null.
  struct choice { mox_architecture arch; unsigned long mach; mox_endian order; disassembler_fn fn; } cases[] = {
      {mox_arch_mips, 0, MOX_ENDIAN_BIG, print_insn_big_mips},
      {mox_arch_mips, 4000, MOX_ENDIAN_BIG, print_insn_big_mips},
      {mox_arch_mips, 3000, MOX_ENDIAN_LITTLE, print_insn_little_mips},
      {mox_arch_mips, 16, MOX_ENDIAN_UNKNOWN, print_insn_little_mips},
      {mox_arch_unknown, 0, MOX_ENDIAN_BIG, nullptr},
      {mox_arch_obscure, 0, MOX_ENDIAN_LITTLE, nullptr},
  };
  for (const choice &c : cases) {
    fake_handle h(c.arch, c.mach, c.order);
    EXPECT_EQ(disassembler(&h.handle), c.fn) << c.arch << " " << c.order;
  }
}

}  // namespace
