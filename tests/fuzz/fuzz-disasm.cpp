// The instruction printers: the first byte chooses the machine (MIPS or MIPS16) and the
// byte order; the rest is the code, printed instruction by instruction to the end.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "opcodes/dis-buf.h"
#include "opcodes/disassemble.h"
#include "opcodes/mips-dis.h"

namespace {

int discard(void *, const char *, ...) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  disassemble_context info{};
  info.output = discard;
  info.read_memory = buffer_read_memory;
  info.memory_error = perror_memory;
  info.print_address = generic_print_address;
  info.symbol_at_address = generic_symbol_at_address;
  info.mach = (data[0] & 1) ? mox_mach_mips16 : mox_mach_mips4000;
  bool big = (data[0] & 2) != 0;
  info.byte_order = big ? MOX_ENDIAN_BIG : MOX_ENDIAN_LITTLE;
  info.display_byte_order = info.byte_order;
  info.read_buffer = data + 1;
  info.read_buffer_vma = (data[0] & 4) ? 0x80000000u : 0;
  info.read_buffer_length = int(size - 1);
  disassembler_fn print = big ? print_insn_big_mips : print_insn_little_mips;
  mox_vma pc = info.read_buffer_vma;
  mox_vma end = pc + mox_vma(size - 1);
  while (pc < end) {
    int n = print(pc, &info);
    if (n <= 0) break;
    pc += mox_vma(n);
  }
  return 0;
}
