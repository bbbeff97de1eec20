// The record shared by a disassembler's caller and its printers, and the choice of
// printer for an open object file.  The caller fills the context (output callback,
// memory reader, address printer, machine and byte order); a printer prints one
// instruction per call and returns its length in bytes, or -1 after a failed read.
#ifndef OPCODES_DISASSEMBLE_H
#define OPCODES_DISASSEMBLE_H

#include <cstdint>

#include "objfile/libmox.h"

struct disassemble_context;

typedef int (*disassemble_output_fn)(void *stream, const char *format, ...);
// Copies length bytes at address into destination: 0, or an error number.
typedef int (*disassemble_read_memory_fn)(mox_vma address, uint8_t *destination,
                                          unsigned length, disassemble_context *info);
typedef void (*disassemble_memory_error_fn)(int error, mox_vma address,
                                            disassemble_context *info);
typedef void (*disassemble_print_address_fn)(mox_vma address, disassemble_context *info);
typedef int (*disassemble_symbol_at_address_fn)(mox_vma address, disassemble_context *info);
// A printer: prints the instruction at address, returns its length or -1.
typedef int (*disassembler_fn)(mox_vma address, disassemble_context *info);

struct disassemble_context {
  disassemble_output_fn output;  // printf-style; all text goes through it
  void *stream;                  // first argument of output
  void *caller_data;
  unsigned long mach;            // machine number; 16 means MIPS16 code
  mox_endian byte_order;
  disassemble_read_memory_fn read_memory;
  disassemble_memory_error_fn memory_error;
  disassemble_print_address_fn print_address;
  disassemble_symbol_at_address_fn symbol_at_address;
  const uint8_t *read_buffer;    // what buffer_read_memory serves
  mox_vma read_buffer_vma;       // address of read_buffer[0]
  int read_buffer_length;
  int bytes_per_line;            // raw bytes per line; 0 leaves it to the caller
  int bytes_per_group;
  mox_endian display_byte_order;
  uint8_t insn_info_valid;       // set by a printer that fills delay_slots
  uint8_t delay_slots;
};

// The printer for the code of an open file, or null when its architecture has none.
disassembler_fn disassembler(const mox *abfd);

#endif
