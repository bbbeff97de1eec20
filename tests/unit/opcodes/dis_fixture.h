// A disassembler context over a byte buffer that collects the printed text.
#ifndef TESTS_UNIT_OPCODES_DIS_FIXTURE_H
#define TESTS_UNIT_OPCODES_DIS_FIXTURE_H

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "opcodes/dis-buf.h"
#include "opcodes/mips-dis.h"

// Lets a test run a printer over bytes it supplies and then read back what was printed. The
// constructor points the context's read fields at the owned bytes and its stream at this object,
// so each call through info.output is appended to text. Since info.stream keeps this object's
// address, use an instance where it was built, not as a copy. be_words and be_halves produce the
// big-endian bytes to pass in.
struct dis_capture {
  disassemble_context info{};
  std::string text;
  std::vector<uint8_t> bytes;

  static int output(void *stream, const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    static_cast<dis_capture *>(stream)->text += buf;
    // The return value is the full formatted length, even where buf kept only the first 511
    // characters.
    return n;
  }

  dis_capture(unsigned long mach, mox_endian order, mox_vma vma, std::vector<uint8_t> data)
      : bytes(std::move(data)) {
    info.output = output;
    info.stream = this;
    info.mach = mach;
    info.byte_order = order;
    info.display_byte_order = MOX_ENDIAN_UNKNOWN;
    info.read_memory = buffer_read_memory;
    info.memory_error = perror_memory;
    info.print_address = generic_print_address;
    info.symbol_at_address = generic_symbol_at_address;
    info.read_buffer = bytes.data();
    info.read_buffer_vma = vma;
    info.read_buffer_length = int(bytes.size());
  }
};

// Big-endian bytes of 32-bit words or 16-bit halfwords.
inline std::vector<uint8_t> be_words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(w >> shift));
  return out;
}

inline std::vector<uint8_t> be_halves(std::initializer_list<unsigned> halves) {
  std::vector<uint8_t> out;
  for (unsigned h : halves) {
    out.push_back(uint8_t(h >> 8));
    out.push_back(uint8_t(h));
  }
  return out;
}

#endif
