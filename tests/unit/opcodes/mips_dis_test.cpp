// The 32-bit MIPS printer: row choice by machine, every operand letter, both
// byte orders and read failures.
#include <gtest/gtest.h>

#include "dis_fixture.h"

namespace {

// Checks the 32-bit MIPS printer from whole words down to single operand letters. print_word puts
// one word in memory at the address to print, so a case needs only word, machine and address to
// name its expected text. Further tests cover byte order and failed reads, call print_insn_arg for
// one letter at a time, and check mips_isa_of_mach with mips_membership_admits, the pair that
// relates a row's membership word to a machine.
struct print_case {
  uint32_t word;
  unsigned long mach;
  mox_vma address;
  const char *text;
};

// The buffer holds just this word, starting at address, so nothing before or after it can be read.
// length may be null when only the text matters.
std::string print_word(uint32_t word, unsigned long mach, mox_vma address, int *length = nullptr) {
  dis_capture c(mach, MOX_ENDIAN_BIG, address, be_words({word}));
  int n = print_insn_big_mips(address, &c.info);
  if (length) *length = n;
  return c.text;
}

// The same word can print differently by machine: 0x0080100b is movn on 5000, ffc on 4010 and
// plain hex on 12345, because rows that the machine does not admit are passed over. That can also
// expose a more general row further on, as when c.eq.d with a condition code becomes c1 on 3000.
TEST(MipsPrinter, WordsByMachine) {
  // Branch offsets count words from the next instruction: 0x1485ffff at 0x1000 has offset -1, so
  // the target is 0x1004 - 4 = 0x1000. Jumps take their top four bits from address + 4: at
  // 0x8ffffffc that is 0x90000000, and 0x3ffffff * 4 = 0xffffffc, which gives 0x9ffffffc.
  const print_case cases[] = {
      {0x00000000, 3000, 0, "nop"},
      {0x0000003c, 4000, 0, "dsll32\t$zero,$zero,0"},
      {0x0000003c, 3000, 0, "0x3c"},
      {0x0005103c, 4000, 0, "dsll32\t$v0,$a1,0"},
      {0x0085103c, 4000, 0, "0x85103c"},
      {0x0005107f, 4000, 0, "dsra32\t$v0,$a1,1"},
      {0x8fbf0010, 3000, 0, "lw\t$ra,16($sp)"},
      {0x8fbffff8, 3000, 0, "lw\t$ra,-8($sp)"},
      {0x0c000004, 3000, 0x400000, "jal\t0x10"},
      {0x08000004, 3000, 0x80001000, "j\t0x80000010"},
      {0x0bffffff, 3000, 0x8ffffffc, "j\t0x9ffffffc"},  // the region of the delay slot
      {0x03e00008, 3000, 0, "jr\t$ra"},
      {0x0080f809, 3000, 0, "jalr\t$a0"},
      {0x00a01009, 3000, 0, "jalr\t$v0,$a1"},
      {0x50850004, 3900, 0, "beql\t$a0,$a1,0x14"},
      {0x50850004, 3000, 0, "0x50850004"},
      {0x50850004, 4000, 0, "beql\t$a0,$a1,0x14"},
      {0x1485ffff, 3000, 0x1000, "bne\t$a0,$a1,0x1000"},
      {0x14800002, 3000, 0x1000, "bnez\t$a0,0x100c"},
      {0x10000003, 3000, 0, "b\t0x10"},
      {0x04010003, 3000, 0, "b\t0x10"},
      {0x04110003, 3000, 0, "bal\t0x10"},
      {0x04810003, 3000, 0, "bgez\t$a0,0x10"},
      {0x00801021, 3000, 0, "move\t$v0,$a0"},
      {0x00801025, 3000, 0, "move\t$v0,$a0"},
      {0x0080102d, 4000, 0, "move\t$v0,$a0"},
      {0x0080102d, 3000, 0, "0x80102d"},
      {0x2402ffff, 3000, 0, "li\t$v0,-1"},
      {0x3402ffff, 3000, 0, "li\t$v0,65535"},
      {0x2482ffff, 3000, 0, "addiu\t$v0,$a0,-1"},
      {0x3c02edcb, 3000, 0, "lui\t$v0,60875"},
      {0x00801027, 3000, 0, "nor\t$v0,$a0,$zero"},
      {0x00041883, 3000, 0, "sra\t$v1,$a0,2"},
      {0x0000000d, 3000, 0, "break"},
      {0x0001000d, 3000, 0, "break\t1"},
      {0x03ff000d, 3000, 0, "break\t1023"},
      {0x00850034, 4000, 0, "teq\t$a0,$a1"},
      {0x0085ffb4, 4000, 0, "teq\t$a0,$a1"},  // the code field stays unprinted
      {0x048cedcb, 4000, 0, "teqi\t$a0,-4661"},
      {0x0000000c, 3000, 0, "syscall"},
      {0x03b72e8c, 3000, 0, "syscall\t974010"},
      {0x401f6000, 3000, 0, "mfc0\t$ra,$12"},
      {0x44822000, 3000, 0, "mtc1\t$v0,$f4"},
      {0x46241032, 3000, 0, "c.eq.d\t$f2,$f4"},
      {0x46241332, 8000, 0, "c.eq.d\t$fcc3,$f2,$f4"},
      {0x46241332, 3000, 0, "c1\t2364210"},  // a later row fits
      {0x45080003, 5000, 0, "bc1f\t$fcc2,0x10"},
      {0x45000003, 3000, 0, "bc1f\t0x10"},
      {0x4c8520e1, 10000, 0, "madd.d\t$f3,$f4,$f4,$f5"},
      {0x4c85100f, 5000, 0, "prefx\t2,$a1($a0)"},
      {0x00a81001, 5000, 0, "movf\t$v0,$a1,$fcc2"},
      {0x00a91001, 5000, 0, "movt\t$v0,$a1,$fcc2"},
      {0xbc850010, 4000, 0, "cache\t5,16($a0)"},
      {0xbc850010, 3900, 0, "cache\t5,16($a0)"},
      {0xbc850010, 3000, 0, "0xbc850010"},
      {0x42000018, 3000, 0, "c0\t24"},
      {0x42000018, 4000, 0, "eret"},
      {0x42000010, 3000, 0, "rfe"},
      {0x4a123456, 3000, 0, "c2\t1193046"},
      {0x0000000e, 3900, 0, "sdbbp"},
      {0x0005000e, 3900, 0, "sdbbp\t5"},
      {0x0000000e, 3000, 0, "0xe"},
      {0x70851002, 4650, 0, "mul\t$v0,$a0,$a1"},
      {0x70851002, 4000, 0, "0x70851002"},
      {0x42000021, 4100, 0, "standby"},
      {0x42000021, 3000, 0, "c0\t33"},
      {0x42000020, 4000, 0, "wait"},
      {0x42000020, 4010, 0, "waiti"},
      // The R4010's names for encodings that a level 4 machine gives other names.
      {0x0085100b, 5000, 0, "movn\t$v0,$a0,$a1"},
      {0x0080100b, 5000, 0, "movn\t$v0,$a0,$zero"},
      {0x0080100b, 4010, 0, "ffc\t$v0,$a0"},
      {0x0085100b, 4010, 0, "0x85100b"},
      {0x0080100a, 4010, 0, "ffs\t$v0,$a0"},
      {0x0085001c, 4010, 0, "madd\t$a0,$a1"},
      {0x0085001c, 4000, 0, "dmult\t$a0,$a1"},
      {0x00841001, 4010, 0, "selsr\t$v0,$a0,$a0"},
      {0x00841001, 5000, 0, "movf\t$v0,$a0,$fcc1"},
      {0x70850000, 3900, 0, "madd\t$a0,$a1"},
      {0x70851000, 3900, 0, "madd\t$v0,$a0,$a1"},
      {0x70850000, 4650, 0, "mad\t$a0,$a1"},
      {0x70850000, 4010, 0, "addciu\t$a1,$a0,0"},
      // Machines outside the list are 64-bit level 3 machines.
      {0x0005103c, 0, 0, "dsll32\t$v0,$a1,0"},
      {0x0005103c, 12345, 0, "dsll32\t$v0,$a1,0"},
      {0x0080100b, 12345, 0, "0x80100b"},
      // Major opcodes 30 and 31.
      {0x78000000, 10000, 0, "0x78000000"},
      {0x7fffffff, 10000, 0, "0x7fffffff"},
  };
  for (const print_case &c : cases) {
    int length = 0;
    EXPECT_EQ(print_word(c.word, c.mach, c.address, &length), c.text)
        << std::hex << "word 0x" << c.word << std::dec << " mach " << c.mach;
    // Words printed as raw hex also count as 4 bytes, so a caller can step over them.
    EXPECT_EQ(length, 4);
  }
}

// The same four bytes are read both ways. Little-endian they form 0x8fbf0010, the lw. Big-endian
// they form 0x1000bf8f, a branch with offset 0xbf8f = -16497, so the target is 4 - 65988, shown as
// 0xfffefe40.
TEST(MipsPrinter, ByteOrders) {
  dis_capture le(3000, MOX_ENDIAN_LITTLE, 0, {0x10, 0x00, 0xbf, 0x8f});
  EXPECT_EQ(print_insn_little_mips(0, &le.info), 4);
  EXPECT_EQ(le.text, "lw\t$ra,16($sp)");
  EXPECT_EQ(le.info.bytes_per_group, 4);
  EXPECT_EQ(le.info.display_byte_order, MOX_ENDIAN_LITTLE);

  dis_capture be(3000, MOX_ENDIAN_BIG, 0, {0x10, 0x00, 0xbf, 0x8f});
  EXPECT_EQ(print_insn_big_mips(0, &be.info), 4);
  EXPECT_EQ(be.text, "b\t0xfffefe40");
  EXPECT_EQ(be.info.display_byte_order, MOX_ENDIAN_BIG);
}

TEST(MipsPrinter, ReadFailureIsReportedOnce) {
  // The buffer covers 0x1000 to 0x1003. A read at 0x1004 starts past its end, and one at 0x1002
  // has only two of its four bytes; both fail and name the start address.
  dis_capture c(3000, MOX_ENDIAN_BIG, 0x1000, be_words({0x8fbf0010}));
  EXPECT_EQ(print_insn_big_mips(0x1004, &c.info), -1);
  EXPECT_EQ(c.text, "Address 0x1004 is out of bounds.\n");
  // The fixture appends to text, so the first message has to go before the second is compared.
  c.text.clear();
  EXPECT_EQ(print_insn_big_mips(0x1002, &c.info), -1);
  EXPECT_EQ(c.text, "Address 0x1002 is out of bounds.\n");
}

TEST(MipsPrinter, OperandLetters) {
  // Every letter on a word with distinct fields; the address is 0x1000.
  const uint32_t word = 0x12345678;
  struct letter_case { char letter; const char *text; } cases[] = {
      {',', ","}, {'(', "("}, {')', ")"},
      {'s', "$s1"}, {'b', "$s1"}, {'r', "$s1"}, {'v', "$s1"}, {'t', "$s4"}, {'w', "$s4"},
      {'d', "$t2"}, {'z', "$zero"}, {'T', "$f20"}, {'W', "$f20"}, {'S', "$f10"},
      {'V', "$f10"}, {'D', "$f25"}, {'R', "$f17"}, {'E', "$20"}, {'G', "$10"},
      {'M', "$fcc6"}, {'N', "$fcc5"}, {'P', "28"}, {'i', "22136"}, {'u', "22136"},
      {'k', "20"}, {'h', "10"}, {'c', "564"}, {'B', "577881"}, {'C', "3430008"},
      {'<', "25"}, {'>', "57"}, {'j', "22136"}, {'o', "22136"},
      {'p', "0x169e4"}, {'a', "0x8d159e0"}, {'Q', "# internal error, undefined modifier(Q)"},
  };
  for (const letter_case &c : cases) {
    dis_capture cap(3000, MOX_ENDIAN_BIG, 0, {});
    print_insn_arg(c.letter, word, 0x1000, &cap.info);
    EXPECT_EQ(cap.text, c.text) << c.letter;
  }
  // Negative offsets need a half with bit 15 set, which the word above lacks. 0x8000 is -32768,
  // and as a branch from 0x10000 it gives 0x10004 - 0x20000 = 0xffff0004. Both calls append to one
  // text, so the two results stand side by side.
  dis_capture cap(3000, MOX_ENDIAN_BIG, 0, {});
  print_insn_arg('j', 0x8000, 0, &cap.info);
  print_insn_arg('p', 0x8000, 0x10000, &cap.info);
  EXPECT_EQ(cap.text, "-327680xffff0004");
}

TEST(MipsPrinter, MembershipByMachine) {
  // Numbers outside the list, here 0 and 4001, become level 3 with cpu 3000, while 16 keeps its
  // own number.
  struct mach_case { unsigned long mach; int isa; unsigned long cpu; } machs[] = {
      {3000, 1, 3000}, {3900, 1, 3900}, {4010, 2, 4010}, {6000, 2, 6000}, {16, 3, 16},
      {4000, 3, 4000}, {4100, 3, 4100}, {4300, 3, 4300}, {4400, 3, 4400}, {4600, 3, 4600},
      {4650, 3, 4650}, {5000, 4, 5000}, {8000, 4, 8000}, {10000, 4, 10000}, {0, 3, 3000},
      {4001, 3, 3000},
  };
  for (const mach_case &m : machs) {
    mips_isa_cpu t = mips_isa_of_mach(m.mach);
    EXPECT_EQ(t.isa, m.isa) << m.mach;
    EXPECT_EQ(t.cpu, m.cpu) << m.mach;
  }
  // A row is admitted either by level, when its level lies in 1 to 4 and does not exceed the
  // machine's, or by the bit of that exact processor. insn_isa2 | insn_3900 gets in on 3900
  // through the processor bit, although that machine has level 1. Level values such as 0 and 5
  // admit no machine by themselves.
  struct admit_case { uint32_t membership; unsigned long mach; bool admitted; } admits[] = {
      {insn_isa1, 3000, true},   {insn_isa2, 3000, false}, {insn_isa2, 4010, true},
      {insn_isa3, 4010, false},  {insn_isa4, 4000, false}, {insn_isa4, 5000, true},
      {0, 10000, false},         {insn_isa_mask, 10000, false}, {5, 10000, false},
      {insn_3900, 3900, true},   {insn_3900, 10000, false}, {insn_isa2 | insn_3900, 3900, true},
      {insn_4010, 4010, true},   {insn_4010, 3900, false}, {insn_4650, 4650, true},
      {insn_4100, 4100, true},   {insn_4100, 4650, false}, {insn_4650, 4000, false},
      {insn_4650, 12345, false},
  };
  for (const admit_case &a : admits)
    EXPECT_EQ(mips_membership_admits(a.membership, mips_isa_of_mach(a.mach)), a.admitted)
        << std::hex << a.membership << std::dec << " on " << a.mach;
}

}  // namespace
