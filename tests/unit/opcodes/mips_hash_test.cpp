// The row index is built from the table that is current when the first word is
// printed, so rows an extension adds before that are found.
#include <gtest/gtest.h>

#include <vector>

#include "dis_fixture.h"
#include "opcodes/mips-opc.h"

namespace {

TEST(MipsHash, BuiltFromTheTableCurrentOnFirstUse) {
  std::vector<mips_opcode_row> rows(mips_builtin_opcodes,
                                    mips_builtin_opcodes + mox_mips_num_builtin_opcodes);
  // An extension row on major opcode 30, which has no built-in row, and one that
  // an earlier built-in row (lw) shadows.
  rows.push_back({"zap", "t,s", 0x78000000, 0xfc000000, 0, insn_isa1});
  rows.push_back({"lwx", "t,o(b)", 0x8c000000, 0xfc000000, 0, insn_isa1});
  mips_opcodes = rows.data();
  mox_mips_num_opcodes = int(rows.size());

  struct { uint32_t word; const char *text; } cases[] = {
      {0x78a40000, "zap\t$a0,$a1"},
      {0x8fbf0010, "lw\t$ra,16($sp)"},
      {0x7c000000, "0x7c000000"},
  };
  for (auto &c : cases) {
    dis_capture cap(3000, MOX_ENDIAN_BIG, 0, be_words({c.word}));
    EXPECT_EQ(print_insn_big_mips(0, &cap.info), 4);
    EXPECT_EQ(cap.text, c.text);
  }
  mips_opcodes = mips_builtin_opcodes;
  mox_mips_num_opcodes = mox_mips_num_builtin_opcodes;
}

}  // namespace
