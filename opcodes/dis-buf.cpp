// Default disassembler callbacks over read_buffer.
#include "opcodes/dis-buf.h"

#include <cerrno>
#include <cstring>

// The range check is done in 64 bits: an address below the buffer, or a read whose
// end passes the buffer's (or wraps past the top of the address space), fails
// instead of reaching outside the buffer.
int buffer_read_memory(mox_vma address, uint8_t *destination, unsigned length,
                       disassemble_context *info) {
  uint64_t size = info->read_buffer_length > 0 ? uint64_t(info->read_buffer_length) : 0;
  if (address < info->read_buffer_vma) return EIO;
  uint64_t offset = uint64_t(address) - info->read_buffer_vma;
  if (offset + length > size) return EIO;
  if (length) std::memcpy(destination, info->read_buffer + offset, length);
  return 0;
}

void perror_memory(int error, mox_vma address, disassemble_context *info) {
  if (error == EIO)
    info->output(info->stream, "Address 0x%x is out of bounds.\n", unsigned(address));
  else
    info->output(info->stream, "Unknown error %d\n", error);
}

void generic_print_address(mox_vma address, disassemble_context *info) {
  info->output(info->stream, "0x%x", unsigned(address));
}

int generic_symbol_at_address(mox_vma, disassemble_context *) { return 1; }
