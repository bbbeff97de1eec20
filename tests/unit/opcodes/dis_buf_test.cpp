// The default disassembler callbacks.
#include <gtest/gtest.h>

#include <cerrno>

#include "dis_fixture.h"

namespace {

TEST(BufferReadMemory, RangeChecks) {
  // The difficult rows are about 32-bit wrapping. 0xffffffff + 0x1002 wraps to 0x1001, which looks
  // like an end inside the buffer but must be refused. In the opposite case, a read of two bytes
  // at 0xfffffffe ends exactly at the top of the address space and must succeed although its end
  // wraps to 0. A zero-length read at the end of the buffer is allowed.
  struct read_case { mox_vma vma; unsigned size; mox_vma address; unsigned length; int result; } cases[] = {
      {0x1000, 4, 0x1000, 4, 0},
      {0x1000, 4, 0x1002, 2, 0},
      {0x1000, 4, 0x1004, 0, 0},
      {0x1000, 4, 0x1002, 4, EIO},       // past the end
      {0x1000, 4, 0x1004, 1, EIO},
      {0x1000, 4, 0x0fff, 2, EIO},       // below the buffer
      {0x1000, 4, 0xfffffffe, 2, EIO},   // would wrap to the buffer in 32 bits
      {0x1000, 4, 0xffffffff, 0x1002, EIO},
      {0, 4, 0xfffffffc, 2, EIO},        // the MIPS16 look-back at address 0
      {0xfffffff0, 16, 0xfffffffe, 2, 0}, // a buffer at the top of the address space
      {0xfffffff0, 16, 0xffffffff, 2, EIO},
      {0x1000, 0, 0x1000, 1, EIO},
  };
  for (const read_case &c : cases) {
    std::vector<uint8_t> data(c.size);
    for (unsigned i = 0; i < c.size; ++i) data[i] = uint8_t(0xa0 + i);
    dis_capture cap(3000, MOX_ENDIAN_BIG, c.vma, data);
    // One byte longer than the read, so the last 0x55 reveals an overrun. The data starts at 0xa0
    // and cannot be mistaken for it.
    std::vector<uint8_t> out(c.length + 1, 0x55);
    EXPECT_EQ(buffer_read_memory(c.address, out.data(), c.length, &cap.info), c.result)
        << std::hex << c.vma << " " << c.address << " " << c.length;
    if (c.result == 0) {
      for (unsigned i = 0; i < c.length; ++i) EXPECT_EQ(out[i], data[c.address - c.vma + i]);
    } else {
      EXPECT_EQ(out[0], 0x55);  // nothing copied
    }
    EXPECT_EQ(out[c.length], 0x55);
  }
}

// The address is valid and two bytes exist, so only the negative length can cause the refusal;
// taken as unsigned it would look huge.
TEST(BufferReadMemory, NegativeLengthHoldsNothing) {
  uint8_t byte = 0;
  dis_capture cap(3000, MOX_ENDIAN_BIG, 0x1000, {1, 2});
  cap.info.read_buffer_length = -1;
  EXPECT_EQ(buffer_read_memory(0x1000, &byte, 1, &cap.info), EIO);
}

TEST(PerrorMemory, Messages) {
  dis_capture cap(3000, MOX_ENDIAN_BIG, 0x1000, {0, 0, 0, 0});
  uint8_t word[4];
  int error = buffer_read_memory(0x1004, word, 4, &cap.info);
  // EIO in numbers: this code selects the address message, while 7 below gets the generic one.
  ASSERT_EQ(error, 5);
  perror_memory(error, 0x1004, &cap.info);
  EXPECT_EQ(cap.text, "Address 0x1004 is out of bounds.\n");
  // Output accumulates in the capture, so it is emptied between messages.
  cap.text.clear();
  perror_memory(7, 0x1004, &cap.info);
  EXPECT_EQ(cap.text, "Unknown error 7\n");
}

// Addresses are printed without separator or newline, which is why the two run together. The
// symbol callback answers 1 for both addresses tried.
TEST(GenericCallbacks, AddressAndSymbol) {
  dis_capture cap(3000, MOX_ENDIAN_BIG, 0, {});
  generic_print_address(0x1234, &cap.info);
  generic_print_address(0xffffffff, &cap.info);
  EXPECT_EQ(cap.text, "0x12340xffffffff");
  EXPECT_EQ(generic_symbol_at_address(0, &cap.info), 1);
  EXPECT_EQ(generic_symbol_at_address(0x400000, &cap.info), 1);
}

}  // namespace
