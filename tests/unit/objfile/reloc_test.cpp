// The relocation engine: overflow rules at their limits, applying relocations in both byte
// orders, relocatable output, range checks, and relocated section contents.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

using core_fixture::new_handle;
using core_fixture::test_big_vec;
using core_fixture::test_little_vec;

namespace {

// The numeric cast of 164 and the enumerator give the same string, so this pins the position of
// that code in the enumeration as well as its name. The two marker codes still yield a string;
// numbers outside the table, such as 231 and -1, yield null.
TEST(RelocNames, Codes) {
  EXPECT_STREQ(mox_get_reloc_code_name(MOX_RELOC_UNINITIALIZED), "@@uninitialized@@");
  EXPECT_STREQ(mox_get_reloc_code_name(static_cast<mox_reloc_code>(164)), "MOX_RELOC_CTOR");
  EXPECT_STREQ(mox_get_reloc_code_name(MOX_RELOC_CTOR), "MOX_RELOC_CTOR");
  EXPECT_STREQ(mox_get_reloc_code_name(MOX_RELOC_MIPS_JMP), "MOX_RELOC_MIPS_JMP");
  EXPECT_STREQ(mox_get_reloc_code_name(MOX_RELOC_TIC30_LDP), "MOX_RELOC_TIC30_LDP");
  EXPECT_STREQ(mox_get_reloc_code_name(MOX_RELOC_UNUSED), "@@overflow: MOX_RELOC_UNUSED@@");
  EXPECT_EQ(mox_get_reloc_code_name(static_cast<mox_reloc_code>(231)), nullptr);
  EXPECT_EQ(mox_get_reloc_code_name(static_cast<mox_reloc_code>(-1)), nullptr);
}

TEST(RelocSize, Codes) {
  // Size codes are not byte counts: code 2 is four bytes, code 3 is an empty field, and code 8 is
  // sixteen. A negative code has the width of its positive twin (-2 is four bytes like 2) and
  // marks a field from which the value is subtracted.
  const int codes[] = {0, 1, 2, 3, 4, 8, -1, -2};
  const unsigned sizes[] = {1, 2, 4, 0, 8, 16, 2, 4};
  for (int i = 0; i < 8; i++) {
    mox_reloc_howto h{};
    h.size = codes[i];
    EXPECT_EQ(mox_get_reloc_size(&h), sizes[i]) << codes[i];
  }
}

// Code 5 lies between valid codes and has no width. This function ends the process on it, while
// the relocation functions tested further down return mox_reloc_other for the same code.
TEST(RelocSizeDeathTest, UnknownCodeStops) {
  mox_reloc_howto h{};
  h.size = 5;
  EXPECT_DEATH(mox_get_reloc_size(&h), "");
}

// One call of mox_check_overflow and its expected answer. The value is the full one, before the
// right shift is applied.
struct overflow_row {
  complain_overflow how;
  unsigned bitsize;
  unsigned rightshift;
  mox_vma value;
  bool overflows;
};

// Rows come mostly in pairs on either side of a limit. With 16 signed bits and a shift of 2,
// -0x20000 becomes -0x8000 and fits, while -0x20001 becomes -0x8001 and does not. The bitfield
// rows count addresses as 32 bits: 0xffff0000 passes because each bit above the field is set, and
// 0xfffe0000 fails because bit 16 is clear. With a shift of 2 that same value passes, since the
// field then reaches up to bit 17.
const overflow_row overflow_rows[] = {
    {complain_overflow_dont, 1, 0, 0xffffffffu, false},
    {complain_overflow_dont, 16, 0, 0x12345678u, false},
    // signed 16
    {complain_overflow_signed, 16, 0, 32767, false},
    {complain_overflow_signed, 16, 0, 32768, true},
    {complain_overflow_signed, 16, 0, mox_vma(-32768), false},
    {complain_overflow_signed, 16, 0, mox_vma(-32769), true},
    // signed with a shift looks at the arithmetically shifted value
    {complain_overflow_signed, 16, 2, mox_vma(-0x20000), false},
    {complain_overflow_signed, 16, 2, mox_vma(-0x20001), true},
    {complain_overflow_signed, 16, 2, 0x1ffff, false},
    {complain_overflow_signed, 16, 2, 0x20000, true},
    {complain_overflow_signed, 32, 0, 0x80000000u, false},
    {complain_overflow_signed, 32, 0, 0x7fffffffu, false},
    // unsigned
    {complain_overflow_unsigned, 16, 0, 0xffff, false},
    {complain_overflow_unsigned, 16, 0, 0x10000, true},
    {complain_overflow_unsigned, 16, 0, mox_vma(-1), true},
    {complain_overflow_unsigned, 16, 2, 0x3ffff, false},
    {complain_overflow_unsigned, 16, 2, 0x40000, true},
    {complain_overflow_unsigned, 32, 0, 0xffffffffu, false},
    {complain_overflow_unsigned, 8, 0, 0xff, false},
    {complain_overflow_unsigned, 8, 0, 0x100, true},
    // bitfield: fits as unsigned or as all-ones above the field
    {complain_overflow_bitfield, 16, 0, 0xffff, false},
    {complain_overflow_bitfield, 16, 0, 0x10000, true},
    {complain_overflow_bitfield, 16, 0, 0xffff8000u, false},
    {complain_overflow_bitfield, 16, 0, 0xffff0000u, false},
    {complain_overflow_bitfield, 16, 0, 0x18000, true},
    {complain_overflow_bitfield, 16, 0, 0xfffe0000u, true},
    {complain_overflow_bitfield, 16, 2, 0xfffe0000u, false},
    {complain_overflow_bitfield, 16, 2, 0x3ffff, false},
    {complain_overflow_bitfield, 16, 2, 0x40000, true},
    {complain_overflow_bitfield, 26, 2, 0x0ffffffc, false},
    {complain_overflow_bitfield, 26, 2, 0x10000000, true},
    {complain_overflow_bitfield, 32, 0, 0x12345678u, false},
};

TEST(Overflow, EveryRuleAtItsLimits) {
  for (const overflow_row &r : overflow_rows) {
    // One expectation serves the whole table, so the streamed text is what identifies the failing
    // row.
    EXPECT_EQ(mox_check_overflow(r.how, r.bitsize, r.rightshift, r.value),
              r.overflows ? mox_reloc_overflow : mox_reloc_ok)
        << "rule " << r.how << " bits " << r.bitsize << " shift " << r.rightshift << " value 0x"
        << std::hex << r.value;
  }
}

TEST(OverflowDeathTest, UnknownRuleStops) {
  EXPECT_DEATH(mox_check_overflow(static_cast<complain_overflow>(9), 16, 0, 0), "");
}

// A 32-bit absolute word, a 16-bit pc-relative field with an offset, and friends.
constexpr mox_reloc_howto howto_32 = {1, 0, 2, 32, false, 0, complain_overflow_bitfield,
                                      nullptr, "REFWORD", true, 0xffffffff, 0xffffffff, false};
// Same word as howto_32, but with the in-place flag off and a source mask of 0: existing bytes are
// not read as an addend, and in relocatable output the value goes into the entry instead of the
// section.
constexpr mox_reloc_howto howto_32_noinplace = {1, 0, 2, 32, false, 0, complain_overflow_bitfield,
                                                nullptr, "ABS32", false, 0, 0xffffffff, false};
// Both masks are 0xffff, so only the low half of the 32-bit word takes part and the upper half
// must survive. The final true makes the field's own offset part of what is subtracted, besides
// the section's address.
constexpr mox_reloc_howto howto_pc16 = {2, 2, 2, 16, true, 0, complain_overflow_signed, nullptr,
                                        "PC16", true, 0xffff, 0xffff, true};
// Size code 1 is a two-byte field; under the signed rule the largest value that fits is 0x7fff.
constexpr mox_reloc_howto howto_16 = {3, 0, 1, 16, false, 0, complain_overflow_signed, nullptr,
                                      "REFHALF", true, 0xffff, 0xffff, false};
constexpr mox_reloc_howto howto_8 = {4, 0, 0, 8, false, 0, complain_overflow_unsigned, nullptr,
                                     "BYTE", true, 0xff, 0xff, false};
// The negative size code selects subtraction: a field of 100 with a value of 5 becomes 95.
constexpr mox_reloc_howto howto_neg32 = {5, 0, -2, 32, false, 0, complain_overflow_dont,
                                         nullptr, "NEG32", true, 0xffffffff, 0xffffffff, false};
// Size code 3 covers zero bytes, so this relocation may even sit exactly at the end of a section.
constexpr mox_reloc_howto howto_none = {6, 0, 3, 0, false, 0, complain_overflow_dont, nullptr,
                                        "NONE", false, 0, 0, false};
// The masks cover 26 bits, which leaves the top six bits of the word alone. The value is stored
// shifted right by 2, and overflow checking is off.
constexpr mox_reloc_howto howto_jmp = {7, 2, 2, 26, false, 0, complain_overflow_dont, nullptr,
                                       "REFJMP", true, 0x3ffffff, 0x3ffffff, false};

// Runs each test with the input handle in one byte order and then the other. The input .text and
// .data are placed in output sections at different addresses and offsets, so a wrong or missing
// term shows up in the sum. Tests change sym_, build an entry with entry(), and apply it to bytes_
// with perform().
class Perform : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    big_ = GetParam();
    abfd_ = new_handle(big_ ? &test_big_vec : &test_little_vec, read_direction);
    // The output handle stays big-endian in both runs. In the little-endian run this shows that
    // fields are written in the input handle's order, even when an output handle is passed.
    out_ = new_handle(&test_big_vec, write_direction);
    text_ = mox_make_section(abfd_, ".text");
    data_ = mox_make_section(abfd_, ".data");
    otext_ = mox_make_section(out_, ".text");
    odata_ = mox_make_section(out_, ".data");
    otext_->vma = 0x400000;
    odata_->vma = 0x10000000;
    text_->output_section = otext_;
    text_->output_offset = 0x100;
    data_->output_section = odata_;
    data_->output_offset = 0x20;
    // Both sizes must match the buffer, because the range check works from the cooked size and
    // would otherwise admit or refuse the wrong offsets.
    text_->raw_size = text_->cooked_size = sizeof bytes_;
    memset(bytes_, 0, sizeof bytes_);
    sym_ = mox_symbol{};
    sym_.name = "target";
    sym_.section = data_;
    sym_.value = 0x8;
    sym_.flags = BSF_GLOBAL;
    // Entries refer to the symbol through this pointer, so a later change to sym_ also affects
    // entries already built.
    symp_ = &sym_;
  }
  void TearDown() override {
    mox_close(abfd_);
    mox_close(out_);
  }
  // Reads in the byte order of the input handle, so one expected number serves both runs.
  uint32_t get32(mox_vma at) { return big_ ? mox_getb32(bytes_ + at) : mox_getl32(bytes_ + at); }
  void put32(uint32_t v, mox_vma at) {
    big_ ? mox_putb32(v, bytes_ + at) : mox_putl32(v, bytes_ + at);
  }
  uint32_t get16(mox_vma at) { return big_ ? mox_getb16(bytes_ + at) : mox_getl16(bytes_ + at); }
  void put16(uint32_t v, mox_vma at) {
    big_ ? mox_putb16(v, bytes_ + at) : mox_putl16(v, bytes_ + at);
  }
  // The address is a byte offset into .text, not a virtual address.
  mox_reloc_entry entry(const mox_reloc_howto *h, mox_vma address, mox_vma addend = 0) {
    return mox_reloc_entry{&symp_, address, addend, h};
  }
  // A null output means a final link, where the value is resolved into the bytes; passing out_
  // asks for relocatable output, which keeps and adjusts the entry. The message is dropped here,
  // so a test that needs it calls the library directly.
  mox_reloc_status perform(mox_reloc_entry *e, mox *output = nullptr) {
    char *msg = nullptr;
    return mox_perform_relocation(abfd_, e, bytes_, text_, output, &msg);
  }

  bool big_ = true;
  mox *abfd_ = nullptr;
  mox *out_ = nullptr;
  mox_section *text_ = nullptr, *data_ = nullptr, *otext_ = nullptr, *odata_ = nullptr;
  uint8_t bytes_[32];
  mox_symbol sym_{};
  mox_symbol *symp_ = nullptr;
};

TEST_P(Perform, AbsoluteWordAddsToTheField) {
  put32(0x1000, 4);
  mox_reloc_entry e = entry(&howto_32, 4, 0x3);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  // output vma 0x10000000 + output offset 0x20 + value 8 + addend 3 + field 0x1000
  EXPECT_EQ(get32(4), 0x1000102bu);
  // The addend has been folded into the field, so the entry must not carry it any longer.
  EXPECT_EQ(e.addend, 0u);
  // The words on both sides stay 0, which shows that exactly four bytes were written.
  EXPECT_EQ(get32(0), 0u);
  EXPECT_EQ(get32(8), 0u);
}

TEST_P(Perform, PcRelativeWithOffset) {
  sym_.section = text_;
  sym_.value = 0x40;
  put32(0xabcd0000, 12);
  mox_reloc_entry e = entry(&howto_pc16, 12, 0);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  // (0x400000 + 0x100 + 0x40) - (0x400000 + 0x100) - 12 = 0x34, shifted right 2: 0xd
  EXPECT_EQ(get32(12), 0xabcd000du);

  // Backwards: a negative displacement in the field's low 16 bits.
  sym_.value = 0;
  put32(0xabcd0000, 16);
  e = entry(&howto_pc16, 16, 0);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  // The target is now the start of .text, so the displacement is 0 - 16 = -16, and shifted right
  // by 2 it is -4, or 0xfffc in 16 bits. The sign bits must not spill into 0xabcd.
  EXPECT_EQ(get32(16), 0xabcdfffcu);
}

TEST_P(Perform, SixteenAndEightBitFieldsAndOverflow) {
  sym_.section = &mox_abs_section;
  sym_.value = 0x7ff0;
  put16(0x000f, 2);
  mox_reloc_entry e = entry(&howto_16, 2, 0);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  // 0x7ff0 plus the 0x000f already in the field is 0x7fff, the largest signed 16-bit value.
  EXPECT_EQ(get16(2), 0x7fffu);
  EXPECT_EQ(get16(0), 0u);

  // The value alone is checked: 0x8000 overflows a signed 16-bit field, the field is
  // still written.
  sym_.value = 0x8000;
  put16(0, 6);
  e = entry(&howto_16, 6, 0);
  EXPECT_EQ(perform(&e), mox_reloc_overflow);
  EXPECT_EQ(get16(6), 0x8000u);

  sym_.value = 0x100;
  e = entry(&howto_8, 9, 0);
  // 0x100 is one more than an unsigned byte can hold.
  EXPECT_EQ(perform(&e), mox_reloc_overflow);
  sym_.value = 0xfe;
  bytes_[10] = 1;
  e = entry(&howto_8, 10, 0);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  // 0xfe plus the stored 1 just fits, and the zero in the next byte shows that nothing carried
  // over.
  EXPECT_EQ(bytes_[10], 0xff);
  EXPECT_EQ(bytes_[11], 0);
}

TEST_P(Perform, NegatedAndEmptyFields) {
  sym_.section = &mox_abs_section;
  sym_.value = 5;
  put32(100, 0);
  mox_reloc_entry e = entry(&howto_neg32, 0, 0);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  // 100 - 5: the value is taken from the field, not added to it.
  EXPECT_EQ(get32(0), 95u);
  uint8_t before[sizeof bytes_];
  memcpy(before, bytes_, sizeof bytes_);
  e = entry(&howto_none, 4, 0);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  EXPECT_EQ(memcmp(before, bytes_, sizeof bytes_), 0);
  // A size code without a field of its own is "other", not a stop, and touches nothing.
  mox_reloc_howto odd = howto_32;
  // mox_get_reloc_size would end the process on this code, so mox_perform_relocation has to reject
  // it before asking for a width.
  odd.size = 5;
  // The symbol must leave the absolute section here. With relocatable output an absolute symbol
  // only moves the address and returns ok, so the size code would not be reached.
  sym_.section = data_;
  e = entry(&odd, 4, 0);
  EXPECT_EQ(perform(&e), mox_reloc_other);
  EXPECT_EQ(perform(&e, out_), mox_reloc_other);
  EXPECT_EQ(memcmp(before, bytes_, sizeof bytes_), 0);
}

// The end of the field decides, not its start: a word at 28 ends at 32 and fits, one at 29 does
// not. For 0xfffffffe, adding 4 in 32 bits wraps to 2, so a plain sum compared with the size would
// let it through. The empty field is accepted at 32 but not at 33.
TEST_P(Perform, FieldEndingPastTheSectionIsOutOfRange) {
  uint8_t before[sizeof bytes_];
  memcpy(before, bytes_, sizeof bytes_);
  struct {
    const mox_reloc_howto *h;
    mox_vma address;
    mox_reloc_status status;
  } rows[] = {
      {&howto_32, 28, mox_reloc_ok},          {&howto_32, 29, mox_reloc_outofrange},
      {&howto_32, 32, mox_reloc_outofrange},  {&howto_32, 0xfffffffe, mox_reloc_outofrange},
      {&howto_16, 30, mox_reloc_ok},          {&howto_16, 31, mox_reloc_outofrange},
      {&howto_8, 31, mox_reloc_ok},           {&howto_8, 32, mox_reloc_outofrange},
      {&howto_none, 32, mox_reloc_ok},        {&howto_none, 33, mox_reloc_outofrange},
  };
  sym_.section = &mox_abs_section;
  // With a value of 0 the accepted rows rewrite zeros, so a single comparison after the loop
  // covers accepted and refused rows alike.
  sym_.value = 0;
  for (auto row : rows) {
    mox_reloc_entry e = entry(row.h, row.address, 0);
    EXPECT_EQ(perform(&e), row.status) << row.h->name << " at " << row.address;
  }
  EXPECT_EQ(memcmp(before, bytes_, sizeof bytes_), 0);
  // The cooked size is what counts.
  text_->cooked_size = 8;
  mox_reloc_entry e = entry(&howto_32, 6, 0);
  // The word would end at 10, past the cooked size of 8, although raw_size is still 32.
  EXPECT_EQ(perform(&e), mox_reloc_outofrange);
}

TEST_P(Perform, UndefinedSymbols) {
  sym_.section = &mox_und_section;
  sym_.value = 0;
  mox_reloc_entry e = entry(&howto_32, 0, 0x10);
  // The symbol is global and not weak, so a final link has nothing to resolve it to.
  EXPECT_EQ(perform(&e), mox_reloc_undefined);
  // A weak undefined symbol counts as 0.
  sym_.flags = BSF_WEAK;
  e = entry(&howto_32, 4, 0x10);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  EXPECT_EQ(get32(4), 0x10u);
  // Common symbols contribute no value of their own.
  sym_.section = &mox_com_section;
  sym_.value = 0x400;
  e = entry(&howto_32, 8, 0x10);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  // Just the addend arrives; had the symbol's 0x400 been counted, the field would hold 0x410.
  EXPECT_EQ(get32(8), 0x10u);
}

TEST_P(Perform, RelocatableOutput) {
  // Not in place: the relocation carries the value, the bytes stay.
  put32(0x55, 0);
  mox_reloc_entry e = entry(&howto_32_noinplace, 0, 4);
  EXPECT_EQ(perform(&e, out_), mox_reloc_ok);
  EXPECT_EQ(get32(0), 0x55u);
  // Entry addresses become relative to the output section: 0 plus the output offset of 0x100.
  EXPECT_EQ(e.address, 0x100u);
  EXPECT_EQ(e.addend, 0x8u + 0x20 + 4);  // no output vma

  // In place: the addend and the bytes both get the value, output vma included.
  e = entry(&howto_32, 4, 4);
  EXPECT_EQ(perform(&e, out_), mox_reloc_ok);
  EXPECT_EQ(e.address, 0x104u);
  // 0x10000000 + 0x20 + 8 + 4. The entry that is not in place, above, ends with 0x2c because it
  // leaves out the first term.
  EXPECT_EQ(e.addend, 0x1000002cu);
  EXPECT_EQ(get32(4), 0x1000002cu);

  // Against an absolute symbol only the address moves.
  sym_.section = &mox_abs_section;
  e = entry(&howto_32, 8, 4);
  EXPECT_EQ(perform(&e, out_), mox_reloc_ok);
  EXPECT_EQ(e.address, 0x108u);
  EXPECT_EQ(e.addend, 4u);
  EXPECT_EQ(get32(8), 0u);

  // An undefined symbol is no error when the output keeps the relocation.
  sym_.section = &mox_und_section;
  e = entry(&howto_32_noinplace, 12, 0);
  // The same strong undefined symbol gives mox_reloc_undefined when no output handle is passed.
  EXPECT_EQ(perform(&e, out_), mox_reloc_ok);
}

// Stands for a special function that settles the relocation itself: its status goes straight back
// to the caller. The message is a string literal, so it must be neither written to nor freed.
mox_reloc_status special_done(mox *, mox_reloc_entry *, mox_symbol *, void *, mox_section *,
                              mox *, char **msg) {
  *msg = const_cast<char *>("special");
  return mox_reloc_dangerous;
}
// Returning mox_reloc_continue hands the entry back to the generic code, which must then use the
// changed addend.
mox_reloc_status special_continue(mox *, mox_reloc_entry *e, mox_symbol *, void *,
                                  mox_section *, mox *, char **) {
  e->addend += 1;
  return mox_reloc_continue;
}

TEST_P(Perform, SpecialFunctions) {
  mox_reloc_howto h = howto_32;
  h.special_function = special_done;
  mox_reloc_entry e = entry(&h, 1000, 0);  // its own result, before the range check
  char *msg = nullptr;
  // Called directly rather than through perform(), which discards the message.
  EXPECT_EQ(mox_perform_relocation(abfd_, &e, bytes_, text_, nullptr, &msg), mox_reloc_dangerous);
  EXPECT_STREQ(msg, "special");
  h.special_function = special_continue;
  sym_.section = &mox_abs_section;
  sym_.value = 0;
  e = entry(&h, 0, 0);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  // Symbol, addend and field were all 0, so the 1 can only come from the special function.
  EXPECT_EQ(get32(0), 1u);
}

TEST_P(Perform, JumpFieldKeepsTheOpcode) {
  sym_.section = &mox_abs_section;
  sym_.value = 0x00400120;
  put32(0x0c000000, 0);  // jal
  mox_reloc_entry e = entry(&howto_jmp, 0, 0);
  EXPECT_EQ(perform(&e), mox_reloc_ok);
  // 0x00400120 shifted right by 2 is 0x100048, and the opcode bits 0x0c000000 lie outside the mask
  // and remain.
  EXPECT_EQ(get32(0), 0x0c100048u);
}

// The generator names the two runs Big and Little, so a failure tells which byte order broke.
INSTANTIATE_TEST_SUITE_P(ByteOrders, Perform, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &p) {
                           return std::string(p.param ? "Big" : "Little");
                         });

// ---------------------------------------------------------------------------------------

class Install : public testing::Test {
 protected:
  // Prepares a handle as an assembler would use it: section addresses are set, and the relocation
  // is installed into a small fragment instead of the full section contents.
  void SetUp() override {
    abfd_ = new_handle(&test_big_vec, write_direction);
    text_ = mox_make_section(abfd_, ".text");
    text_->vma = 0x1000;
    text_->raw_size = text_->cooked_size = 0x40;
    data_ = mox_make_section(abfd_, ".data");
    data_->vma = 0x2000;
    // The assembler's sections are their own output sections.
    text_->output_section = text_;
    data_->output_section = data_;
    sym_.section = data_;
    sym_.value = 0x10;
    symp_ = &sym_;
  }
  void TearDown() override { mox_close(abfd_); }
  mox *abfd_ = nullptr;
  mox_section *text_ = nullptr, *data_ = nullptr;
  mox_symbol sym_{};
  mox_symbol *symp_ = nullptr;
  uint8_t frag_[8] = {};
};

TEST_F(Install, PartialInPlaceWritesTheFragment) {
  // The fragment holds section bytes 0x20..0x27.
  mox_reloc_entry e{&symp_, 0x24, 2, &howto_32};
  char *msg = nullptr;
  // The entry's address counts from the start of the section and the fragment starts at 0x20, so
  // the write lands at 0x24 - 0x20 = 4. The value is 0x2000 + 0x10 + 2.
  EXPECT_EQ(mox_install_relocation(abfd_, &e, frag_, 0x20, text_, &msg), mox_reloc_ok);
  EXPECT_EQ(mox_getb32(frag_ + 4), 0x2012u);
  EXPECT_EQ(e.addend, 0x2012u);
  EXPECT_EQ(mox_getb32(frag_), 0u);
}

TEST_F(Install, NotInPlaceOnlyTheAddend) {
  mox_reloc_entry e{&symp_, 0x24, 2, &howto_32_noinplace};
  char *msg = nullptr;
  EXPECT_EQ(mox_install_relocation(abfd_, &e, frag_, 0x20, text_, &msg), mox_reloc_ok);
  // The symbol's 0x10 plus the addend 2; the fragment is left as it was.
  EXPECT_EQ(e.addend, 0x12u);  // no section vma
  EXPECT_EQ(mox_getb32(frag_ + 4), 0u);
}

TEST_F(Install, RangeAndSizeCodes) {
  char *msg = nullptr;
  // The word would end at 0x42 in a section of 0x40 bytes. The fragment start of 0x3a keeps the
  // offset at 4, inside frag_, so it is the section's limit that refuses it.
  mox_reloc_entry e{&symp_, 0x3e, 0, &howto_32};
  EXPECT_EQ(mox_install_relocation(abfd_, &e, frag_, 0x3a, text_, &msg), mox_reloc_outofrange);
  mox_reloc_howto neg16 = howto_16;
  // Code -1 has a known width of two bytes, yet installing does not support it and answers
  // mox_reloc_other.
  neg16.size = -1;
  e = mox_reloc_entry{&symp_, 0x20, 0, &neg16};
  EXPECT_EQ(mox_install_relocation(abfd_, &e, frag_, 0x20, text_, &msg), mox_reloc_other);
  mox_reloc_howto odd = howto_32;
  odd.size = 5;
  e = mox_reloc_entry{&symp_, 0x20, 0, &odd};
  EXPECT_EQ(mox_install_relocation(abfd_, &e, frag_, 0x20, text_, &msg), mox_reloc_other);
  // Overflow is checked whatever the symbol.
  sym_.section = &mox_und_section;
  sym_.value = 0;
  e = mox_reloc_entry{&symp_, 0x20, 0x8000, &howto_16};
  // The symbol is undefined, but the status is overflow: the addend 0x8000 alone exceeds a signed
  // 16-bit field.
  EXPECT_EQ(mox_install_relocation(abfd_, &e, frag_, 0x20, text_, &msg), mox_reloc_overflow);
  // Absolute symbols leave everything but the address alone.
  sym_.section = &mox_abs_section;
  text_->output_offset = 0x10;
  e = mox_reloc_entry{&symp_, 0x20, 0, &howto_32};
  EXPECT_EQ(mox_install_relocation(abfd_, &e, frag_, 0x20, text_, &msg), mox_reloc_ok);
  // 0x20 plus the section's new output offset of 0x10.
  EXPECT_EQ(e.address, 0x30u);
}

// ---------------------------------------------------------------------------------------

TEST(FinalLinkRelocate, ValueAddendAndRange) {
  mox *abfd = new_handle(&test_little_vec, read_direction);
  mox *out = new_handle(&test_little_vec);
  mox_section *sec = mox_make_section(abfd, ".text");
  mox_section *osec = mox_make_section(out, ".text");
  osec->vma = 0x400000;
  sec->output_section = osec;
  sec->output_offset = 0x10;
  sec->raw_size = 8;
  uint8_t contents[8] = {};
  mox_putl32(0x100, contents + 4);
  EXPECT_EQ(_mox_final_link_relocate(&howto_32, abfd, sec, contents, 4, 0x1000, 0x20),
            mox_reloc_ok);
  // Value 0x1000, addend 0x20 and the 0x100 already in the field are summed.
  EXPECT_EQ(mox_getl32(contents + 4), 0x1120u);
  EXPECT_EQ(_mox_final_link_relocate(&howto_32, abfd, sec, contents, 5, 0, 0),
            mox_reloc_outofrange);
  EXPECT_EQ(_mox_final_link_relocate(&howto_32, abfd, sec, contents, 9, 0, 0),
            mox_reloc_outofrange);
  // pc-relative: minus the field's own address.
  mox_putl32(0, contents);
  EXPECT_EQ(_mox_final_link_relocate(&howto_pc16, abfd, sec, contents, 0, 0x400030, 0),
            mox_reloc_ok);
  // The field's address is the output address plus the output offset, 0x400010, which leaves 0x20,
  // or 8 after the shift.
  EXPECT_EQ(mox_getl32(contents), (0x400030u - 0x400010u) >> 2);
  mox_close(abfd);
  mox_close(out);
}

// Unlike mox_perform_relocation, which checks the value alone, this function checks the sum with
// what the field holds: 0x7ff0 + 0x10 overflows although 0x10 is small. The truncated sum is
// written all the same.
TEST(RelocateContents, FieldValueCountsInTheOverflowCheck) {
  mox *abfd = new_handle(&test_big_vec);
  uint8_t field[2];
  mox_putb16(0x7ff0, field);
  EXPECT_EQ(_mox_relocate_contents(&howto_16, abfd, 0xf, field), mox_reloc_ok);
  EXPECT_EQ(mox_getb16(field), 0x7fffu);
  mox_putb16(0x7ff0, field);
  EXPECT_EQ(_mox_relocate_contents(&howto_16, abfd, 0x10, field), mox_reloc_overflow);
  EXPECT_EQ(mox_getb16(field), 0x8000u);
  // A negative field plus a positive value stays in range.
  mox_putb16(0x8000, field);
  // 0xffff would not fit a signed 16-bit field by itself, but the field counts as -32768 and the
  // sum is 32767.
  EXPECT_EQ(_mox_relocate_contents(&howto_16, abfd, 0xffff, field), mox_reloc_ok);
  EXPECT_EQ(mox_getb16(field), 0x7fffu);
  mox_putb16(0x8000, field);
  // -32768 - 1 falls one below the signed minimum.
  EXPECT_EQ(_mox_relocate_contents(&howto_16, abfd, mox_vma(-1), field), mox_reloc_overflow);
  // Unsigned and bitfield rules.
  mox_reloc_howto u8 = howto_8;
  uint8_t b = 0xf0;
  EXPECT_EQ(_mox_relocate_contents(&u8, abfd, 0x0f, &b), mox_reloc_ok);
  b = 0xf0;
  EXPECT_EQ(_mox_relocate_contents(&u8, abfd, 0x10, &b), mox_reloc_overflow);
  // 0xf0 + 0x10 is 0x100, of which the low eight bits are stored.
  EXPECT_EQ(b, 0);
  mox_reloc_howto bf16 = howto_16;
  bf16.complain_on_overflow = complain_overflow_bitfield;
  mox_putb16(0, field);
  // 0xffff8000 is a negative 16-bit number extended to 32 bits, which the bitfield rule accepts.
  // 0x18000 has only bit 16 set above the field, so it fits neither as signed nor as unsigned.
  EXPECT_EQ(_mox_relocate_contents(&bf16, abfd, 0xffff8000u, field), mox_reloc_ok);
  EXPECT_EQ(_mox_relocate_contents(&bf16, abfd, 0x18000, field), mox_reloc_overflow);
  mox_close(abfd);
}

// ---------------------------------------------------------------------------------------
// A whole section relocated for the linker, with its relocations from the vector.

mox_symbol *rsym_ptr;
// The stub reader below hands out pointers into this table, so a test must fill it before it asks
// for relocated contents.
mox_reloc_entry rel_table[3];
// The bound is in bytes and leaves room for three pointers and the closing null.
long three_relocs_bound(mox *, mox_section *) { return 4 * sizeof(mox_reloc_entry *); }
long three_relocs(mox *, mox_section *, mox_reloc_entry **out, mox_symbol **) {
  for (int i = 0; i < 3; i++) out[i] = &rel_table[i];
  out[3] = nullptr;
  return 3;
}

// Collects what the callbacks are told; clear it before each run, or the reports of the previous
// one remain.
std::vector<std::string> reports;
bool note_overflow(mox_link_info *, const char *name, const char *reloc_name, mox_vma, mox *,
                   mox_section *, mox_vma address) {
  reports.push_back(std::string("overflow ") + name + " " + reloc_name + " " +
                    std::to_string(address));
  // True lets the link go on after the overflow, so later relocations are still applied.
  return true;
}
bool note_undefined(mox_link_info *, const char *name, mox *, mox_section *, mox_vma address) {
  reports.push_back(std::string("undefined ") + name + " " + std::to_string(address));
  // False asks the library to give up at this relocation.
  return false;
}

TEST(RelocatedContents, AppliesEveryRelocationAndReports) {
  // Copies test_big_vec and swaps just the two relocation readers, so the relocations come from
  // rel_table and the rest of the target behaves as before.
  static constexpr mox_target vec = [] {
    mox_target t = test_big_vec;
    t._get_reloc_upper_bound = three_relocs_bound;
    t._mox_canonicalize_reloc = three_relocs;
    return t;
  }();
  mox *in = new_handle(&vec, read_direction);
  mox *out = new_handle(&vec);
  mox_section *sec = mox_make_section(in, ".data");
  mox_section *osec = mox_make_section(out, ".data");
  osec->vma = 0x1000;
  uint8_t file_bytes[12] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  // SEC_IN_MEMORY makes the library take the bytes from the contents pointer, so the handle needs
  // no real file data.
  sec->flags = SEC_HAS_CONTENTS | SEC_IN_MEMORY;
  sec->contents = file_bytes;
  sec->raw_size = 12;
  sec->output_section = osec;
  sec->output_offset = 4;

  // Static because the namespace-level rsym_ptr keeps its address after the test returns.
  static mox_symbol s{};
  s.name = "big";
  s.section = &mox_abs_section;
  s.value = 0x8000;
  rsym_ptr = &s;
  rel_table[0] = {&rsym_ptr, 0, 0, &howto_32};
  rel_table[1] = {&rsym_ptr, 4, 0, &howto_16};
  rel_table[2] = {sec->symbol_ptr_ptr, 8, 0, &howto_32};

  link_callbacks cb{};
  cb.reloc_overflow = note_overflow;
  cb.undefined_symbol = note_undefined;
  mox_link_info info{};
  info.callbacks = &cb;
  mox_link_order lo{};
  lo.type = mox_indirect_link_order;
  lo.u.indirect.section = sec;

  reports.clear();
  uint8_t data[12];
  EXPECT_EQ(mox_get_relocated_section_contents(out, &info, &lo, data, false, nullptr), data);
  // The in-place 1 from the input plus the symbol's 0x8000.
  EXPECT_EQ(mox_getb32(data), 0x8001u);
  // The overflowing half-word is written and reported, and the word at 8 is still handled
  // afterwards.
  EXPECT_EQ(mox_getb16(data + 4), 0x8000u);
  EXPECT_EQ(mox_getb32(data + 8), 0x1004u);  // the section's own symbol: output vma + offset
  EXPECT_EQ(reports, (std::vector<std::string>{"overflow big REFHALF 4"}));
  // Besides filling the buffer, the call marks the section as relocated and sets its cooked size.
  EXPECT_TRUE(sec->reloc_done);
  EXPECT_EQ(sec->cooked_size, 12u);
  EXPECT_EQ(file_bytes[3], 1);  // the input's own bytes are untouched

  // A callback that answers false ends the operation.
  s.section = &mox_und_section;
  reports.clear();
  EXPECT_EQ(mox_get_relocated_section_contents(out, &info, &lo, data, false, nullptr), nullptr);
  // The second relocation uses the same undefined symbol, so a single report shows that work
  // stopped at the first.
  EXPECT_EQ(reports, (std::vector<std::string>{"undefined big 0"}));

  // A relocation past the section ends it too, with no write outside the buffer.
  s.section = &mox_abs_section;
  rel_table[2].address = 10;
  // The word at 10 would end at 14 in a 12-byte section. The overflow before it does not stop the
  // run, so the third entry is reached.
  EXPECT_EQ(mox_get_relocated_section_contents(out, &info, &lo, data, false, nullptr), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
  mox_close(in);
  mox_close(out);
}

TEST(RelaxSection, NothingToRelax) {
  // Starts as true so that the test proves the function clears it; the null arguments show that it
  // looks at neither section nor link data.
  bool again = true;
  EXPECT_TRUE(mox_generic_relax_section(nullptr, nullptr, nullptr, &again));
  EXPECT_FALSE(again);
}

}  // namespace
