// The MIPS16 printer: extend prefixes, jal's second halfword, immediates short and
// extended, pc-relative bases, register lists and read failures.
#include <gtest/gtest.h>

#include "dis_fixture.h"
#include "opcodes/mips16-opc.h"

namespace {

// Feeds MIPS16 halfwords to the printers and compares the text, the length and the fields left in
// the context. check enters through print_insn_big_mips with machine 16; the register list and
// failure tests call print_insn_mips16 directly, and the letter test calls print_mips16_insn_arg
// alone. In a case the halves fill memory from vma while address picks the instruction to print,
// so halves placed before it are what the printer can look back at.
struct m16_case {
  // The list only refers to its halves; their array lives as long as the case it was written in,
  // so a copy must not outlast that case.
  std::initializer_list<unsigned> halves;  // big-endian, from vma
  mox_vma vma, address;
  const char *text;
  // length counts bytes consumed: a prefix printed together with its instruction gives 4, a prefix
  // printed alone gives 2.
  int length, delay_slots;
};

void check(const m16_case &c) {
  dis_capture cap(16, MOX_ENDIAN_BIG, c.vma, be_halves(c.halves));
  // The 32-bit printers hand MIPS16 code over.
  int length = print_insn_big_mips(c.address, &cap.info);
  EXPECT_EQ(cap.text, c.text);
  EXPECT_EQ(length, c.length);
  EXPECT_EQ(cap.info.insn_info_valid, 1);
  EXPECT_EQ(cap.info.delay_slots, c.delay_slots);
  EXPECT_EQ(cap.info.bytes_per_group, 2);
  // The fixture starts this field as unknown, so the value must come from the printer.
  EXPECT_EQ(cap.info.display_byte_order, MOX_ENDIAN_BIG);
}

// A prefix supplies the high immediate bits. 0xf222 carries 0x222, whose bits 10-5 are 17 and bits
// 4-0 are 2; with the low five bits of 0x4a14, which are 20, the value is 2<<11 | 17<<5 | 20 =
// 4660. The three-operand addiu keeps only four low bits and has a 15-bit value, so 0xf7f7 with
// 0x444f gives 16383.
TEST(Mips16Printer, Instructions) {
  // Branch example: 0x17fe at 0x1000 has offset -2, so the target is 0x1002 - 4 = 0xffe. An
  // extended branch counts from after both halfwords: 0x2210 behind a prefix reaches 0x1004 + 32 =
  // 0x1024. The first halfword of jalx holds two swapped 5-bit groups, so 0x1c21, 0x0001 gives
  // (1<<21 | 1<<16 | 1) * 4 = 0x840004. A prefix ahead of jal or of another prefix is printed
  // alone, which leaves the following halfword for the next call.
  const m16_case cases[] = {
      {{0x6500}, 0, 0, "nop", 2, 0},
      {{0xe820}, 0, 0, "jr\t$ra", 2, 1},
      {{0xe800 | 4 << 8}, 0, 0, "jr\t$a0", 2, 1},
      {{0xe840 | 4 << 8}, 0, 0, "jalr\t$a0", 2, 1},
      {{0xeaa9}, 0, 0, "entry\t$a0-$a1,$s0-$s1,$ra", 2, 0},
      {{0xed29}, 0, 0, "exit\t$ra,$f0", 2, 0},
      {{0xefe5}, 0, 0, "break\t63", 2, 0},
      {{0x6aff}, 0, 0, "li\t$v0,255", 2, 0},
      {{0x4aff}, 0, 0, "addiu\t$v0,-1", 2, 0},
      {{0x444f}, 0, 0, "addiu\t$v0,$a0,-1", 2, 0},
      {{0x63ff}, 0, 0, "addiu\t$sp,-8", 2, 0},
      {{0x0201}, 0, 0, "addiu\t$v0,$sp,4", 2, 0},
      {{0x52ff}, 0, 0, "slti\t$v0,255", 2, 0},
      {{0x7201}, 0, 0, "cmpi\t$v0,1", 2, 0},
      {{0xfd5f}, 0, 0, "daddiu\t$v0,-1", 2, 0},
      {{0x9c43}, 0, 0, "lw\t$v0,12($a0)", 2, 0},
      {{0x8c43}, 0, 0, "lh\t$v0,6($a0)", 2, 0},
      {{0x8443}, 0, 0, "lb\t$v0,3($a0)", 2, 0},
      {{0x3843}, 0, 0, "ld\t$v0,24($s0)", 2, 0},
      {{0x6205}, 0, 0, "sw\t$ra,20($sp)", 2, 0},
      {{0xfa01}, 0, 0, "sd\t$ra,8($sp)", 2, 0},
      {{0x65f8}, 0, 0, "move\t$ra,$s0", 2, 0},
      {{0x675f}, 0, 0, "move\t$v0,$ra", 2, 0},
      {{0xe4a9}, 0, 0, "addu\t$v0,$a0,$a1", 2, 0},
      {{0xe4b1}, 0, 0, "addu\t$a0,$a1", 2, 0},  // z repeats x: two registers
      {{0xea6b}, 0, 0, "neg\t$v0,$v1", 2, 0},
      {{0xea4b}, 0, 0, "neg\t$v0", 2, 0},  // y repeats x: one register
      {{0xecbe}, 0, 0, "ddiv\t$zero,$a0,$a1", 2, 0},
      {{0xecb8}, 0, 0, "mult\t$a0,$a1", 2, 0},
      {{0xea10}, 0, 0, "mfhi\t$v0", 2, 0},
      // A shift field of 0 means 8, for each shift letter the rows use.
      {{0x3260}, 0, 0, "sll\t$v0,$v1,8", 2, 0},
      {{0x3240}, 0, 0, "sll\t$v0,8", 2, 0},
      {{0x3261}, 0, 0, "dsll\t$v0,$v1,8", 2, 0},
      {{0xe853}, 0, 0, "dsra\t$v0,8", 2, 0},
      {{0xe848}, 0, 0, "dsrl\t$v0,8", 2, 0},
      {{0x327c}, 0, 0, "sll\t$v0,$v1,7", 2, 0},
      // Branches count halfwords from the next instruction.
      {{0x17fe}, 0x1000, 0x1000, "b\t0xffe", 2, 0},
      {{0x2210}, 0x1000, 0x1000, "beqz\t$v0,0x1022", 2, 0},
      {{0x61ff}, 0x1000, 0x1000, "btnez\t0x1000", 2, 0},
      // jal takes a second halfword; the target keeps the top four address bits.
      {{0x1800, 0x0004}, 0x400000, 0x400000, "jal\t0x10", 4, 1},
      {{0x1bff, 0xffff}, 0x80000000, 0x80000000, "jal\t0x8ffffffc", 4, 1},
      {{0x1c00 | 0x21, 0x0001}, 0, 0, "jalx\t0x840004", 4, 1},
      {{0x1800}, 0, 0, "jal\t0x0", 2, 1},  // second halfword unreadable
      // Extend prefixes.
      {{0xf000, 0xf000}, 0, 0, "extend 0x0", 2, 0},
      {{0xf123, 0x1800, 0x0004}, 0, 0, "extend 0x123", 2, 0},
      {{0xf222, 0x4a14}, 0, 0, "addiu\t$v0,4660", 4, 0},
      {{0xf7ff, 0x4a1e}, 0, 0, "addiu\t$v0,-2", 4, 0},
      {{0xf7ff, 0x6a1f}, 0, 0, "li\t$v0,65535", 4, 0},
      {{0xf7ff, 0x521f}, 0, 0, "slti\t$v0,-1", 4, 0},
      {{0xf7f7, 0x444f}, 0, 0, "addiu\t$v0,$a0,16383", 4, 0},
      {{0xf7ff, 0x444f}, 0, 0, "addiu\t$v0,$a0,-1", 4, 0},
      {{0xf000, 0x9c43}, 0, 0, "lw\t$v0,3($a0)", 4, 0},  // no scale when extended
      {{0xf000, 0x3260}, 0, 0, "sll\t$v0,$v1,0", 4, 0},
      {{0xf7c0, 0x3260}, 0, 0, "sll\t$v0,$v1,31", 4, 0},
      {{0xf7e0, 0x3260}, 0, 0, "sll\t$v0,$v1,31", 4, 0},  // five bits: e5 is dropped
      {{0xf7e0, 0x3261}, 0, 0, "dsll\t$v0,$v1,63", 4, 0},
      {{0xf020, 0xe853}, 0, 0, "dsra\t$v0,32", 4, 0},
      {{0xf000, 0x2210}, 0x1000, 0x1000, "beqz\t$v0,0x1024", 4, 0},
      {{0xf7ff, 0x17ff}, 0x1000, 0x1000, "b\t0x1002", 4, 0},
      // Halfwords no row explains.
      {{0xe801}, 0, 0, "0xe801", 2, 0},
      {{0xf123, 0xe801}, 0, 0, "0xf1230xe801", 4, 0},
  };
  for (const m16_case &c : cases) {
    SCOPED_TRACE(c.text);
    check(c);
  }
}

// The low bits are cleared after the base is chosen. For 0xb201 at 0x1002 the base 0x1002 becomes
// 0x1000, and offset 1 times 4 gives 0x1004. At 0x1004 behind a jr at 0x1002, the base is the jr,
// so the result is 0x1004 again and not 0x1008. ld scales by 8 and therefore clears three bits. A
// look-back that cannot be read must leave no error message in the text.
TEST(Mips16Printer, PcRelativeAddresses) {
  const m16_case cases[] = {
      // Base is the instruction, low scale bits cleared.
      {{0x6500, 0xb201}, 0x1000, 0x1002, "lw\t$v0,0x1004", 2, 0},
      {{0x6500, 0x6500, 0xb201}, 0x1000, 0x1004, "lw\t$v0,0x1008", 2, 0},
      // In the delay slot of a jr, or of a jal, the base is the jump.
      {{0x6500, 0xe820, 0xb201}, 0x1000, 0x1004, "lw\t$v0,0x1004", 2, 0},
      {{0x1800, 0x0000, 0xb201}, 0x1000, 0x1004, "lw\t$v0,0x1004", 2, 0},
      // Extended: the base is the prefix.
      {{0x6500, 0xf000, 0xb204}, 0x1000, 0x1002, "lw\t$v0,0x1004", 4, 0},
      {{0x0a01}, 0x1000, 0x1000, "la\t$v0,0x1004", 2, 0},
      {{0xfe41}, 0x1000, 0x1000, "dla\t$v0,0x1004", 2, 0},
      {{0x6500, 0x6500, 0xfc41}, 0x1000, 0x1004, "ld\t$v0,0x1008", 2, 0},
      // At address 0 the look-back falls outside the buffer and is not used.
      {{0xb201}, 0, 0, "lw\t$v0,0x4", 2, 0},
      {{0xb201}, 2, 2, "lw\t$v0,0x4", 2, 0},
  };
  for (const m16_case &c : cases) {
    SCOPED_TRACE(c.text);
    check(c);
  }
}

TEST(Mips16Printer, RegisterLists) {
  struct list_case { unsigned halfword; const char *text; } cases[] = {
      {0xe809, "entry\t"},
      {0xe909, "entry\t$a0"},
      {0xeaa9, "entry\t$a0-$a1,$s0-$s1,$ra"},
      {0xec49, "entry\t$a0-$a3,$s0"},
      {0xe869, "entry\t$s0,$ra"},
      {0xe8c9, "entry\t??"},
      {0xe9e9, "entry\t$a0,??,$ra"},
      {0xed29, "exit\t$ra,$f0"},
      {0xee09, "exit\t$f0-$f1"},
      {0xeea9, "exit\t$s0-$s1,$ra,$f0-$f1"},
      {0xef29, "exit\t$ra"},
  };
  for (const list_case &c : cases) {
    dis_capture cap(16, MOX_ENDIAN_BIG, 0, be_halves({c.halfword}));
    EXPECT_EQ(print_insn_mips16(0, &cap.info), 2);
    EXPECT_EQ(cap.text, c.text) << std::hex << c.halfword;
  }
}

TEST(Mips16Printer, LittleEndianHalfwords) {
  // Bytes are swapped within each halfword, but the halfwords keep their order: 00 18 reads as
  // 0x1800 and 04 00 as 0x0004.
  dis_capture cap(16, MOX_ENDIAN_LITTLE, 0, {0x00, 0x18, 0x04, 0x00});
  EXPECT_EQ(print_insn_little_mips(0, &cap.info), 4);
  EXPECT_EQ(cap.text, "jal\t0x10");
  EXPECT_EQ(cap.info.display_byte_order, MOX_ENDIAN_LITTLE);
}

TEST(Mips16Printer, ReadFailures) {
  dis_capture none(16, MOX_ENDIAN_BIG, 0x1000, {});
  EXPECT_EQ(print_insn_mips16(0x1000, &none.info), -1);
  EXPECT_EQ(none.text, "Address 0x1000 is out of bounds.\n");

  // The prefix is already printed when the read at 0x1002 fails, so its text stays in front of the
  // message and the result is still -1. This differs from jal, which prints with length 2 when its
  // second halfword is unreadable.
  dis_capture prefix(16, MOX_ENDIAN_BIG, 0x1000, be_halves({0xf123}));
  EXPECT_EQ(print_insn_mips16(0x1000, &prefix.info), -1);
  EXPECT_EQ(prefix.text, "extend 0x123Address 0x1002 is out of bounds.\n");
}

TEST(Mips16Printer, OperandLetters) {
  const mips_opcode_row *row = &mips16_opcodes[0];
  // Scaled letters multiply the field: H by 2, W and V by 4, D and C by 8. Signed ones extend from
  // the field's top bit, so K on 0x80 is -128 * 8 = -1024. Y takes its low three bits from bits
  // 7-5 and its high two from bits 4-3, so 0x0020 is register 1.
  struct letter_case { char letter; unsigned halfword; const char *text; } cases[] = {
      {'0', 0, "$zero"}, {'S', 0, "$sp"}, {'R', 0, "$ra"}, {'P', 0, "$pc"},
      {'x', 0x0700, "$a3"}, {'v', 0x0100, "$s1"}, {'y', 0x00e0, "$a3"}, {'w', 0x0040, "$v0"},
      {'z', 0x001c, "$a3"}, {'Z', 0x0003, "$v1"}, {'X', 0x001f, "$ra"}, {'Y', 0x00f8, "$ra"},
      {'Y', 0x0020, "$at"}, {'6', 0x07e0, "63"},
      {'<', 0, "8"}, {'>', 0, "8"}, {'[', 0, "8"}, {']', 0, "8"},
      {'<', 0x001c, "7"}, {'>', 0x0700, "7"}, {'4', 0x0008, "-8"}, {'5', 0x001f, "31"},
      {'H', 0x001f, "62"}, {'W', 0x001f, "124"}, {'D', 0x001f, "248"}, {'j', 0x0010, "-16"},
      {'8', 0x0080, "128"}, {'V', 0x00ff, "1020"}, {'C', 0x00ff, "2040"}, {'U', 0x00ff, "255"},
      {'k', 0x0080, "-128"}, {'K', 0x0080, "-1024"}, {'!', 0, "# internal error, undefined modifier(!)"},
  };
  for (const letter_case &c : cases) {
    // No bytes are supplied, as these letters take their value from the halfword argument alone.
    dis_capture cap(16, MOX_ENDIAN_BIG, 0, {});
    print_mips16_insn_arg(c.letter, row, c.halfword, false, 0, 0x1000, &cap.info);
    EXPECT_EQ(cap.text, c.text) << c.letter << " " << std::hex << c.halfword;
  }
}

}  // namespace
