// Every MIPS I-IV machine row against words that LLVM's assembler made for it.
// The data come from gen-llvm-encodings.py; rerun it when rows change.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "opcodes/mips-opc.h"

namespace {

// Cross-checks the opcode table against instruction words from LLVM's assembler, in both
// directions. One test masks each word and compares the result with the match bits of its row; the
// other shows that the checked and skipped lists are disjoint and together cover exactly the rows
// that is_isa_row accepts. Both lists refer to rows by position, so inserting or moving table rows
// calls for regenerated data.
struct llvm_encoding {
  int row;
  const char *name, *operands, *text, *cpu;
  uint32_t word;
};

struct llvm_skipped_row {
  int row;
  const char *name, *operands, *reason;
};

#include "llvm-encodings.inc"

// A row that names only processors has level 0 and is left out.
bool is_isa_row(const mips_opcode_row &r) {
  uint32_t level = r.membership & insn_isa_mask;
  return r.flags != insn_macro && level >= 1 && level <= 4;
}

// Name and operands are compared as well because after a table edit the index may still be in
// range but point at another row.
void expect_row(int index, const char *name, const char *operands) {
  ASSERT_LT(index, mox_mips_num_builtin_opcodes);
  const mips_opcode_row &r = mips_builtin_opcodes[index];
  ASSERT_STREQ(r.name, name) << "row " << index << ": regenerate llvm-encodings.inc";
  ASSERT_STREQ(r.operands, operands) << "row " << index << ": regenerate llvm-encodings.inc";
}

TEST(MipsLlvmEncodings, RowsSelectTheWordsLlvmAssembles) {
  for (const llvm_encoding &e : llvm_encodings) {
    SCOPED_TRACE(e.text);
    expect_row(e.row, e.name, e.operands);
    const mips_opcode_row &r = mips_builtin_opcodes[e.row];
    EXPECT_EQ(e.word & r.mask, r.match) << std::hex << "word 0x" << e.word;
  }
}

TEST(MipsLlvmEncodings, EveryIsaRowIsCheckedOrExplained) {
  std::set<int> checked, skipped;
  for (const llvm_encoding &e : llvm_encodings) checked.insert(e.row);
  for (const llvm_skipped_row &s : llvm_skipped_rows) {
    expect_row(s.row, s.name, s.operands);
    // A row may be skipped only once, whereas several words may check the same row.
    EXPECT_TRUE(skipped.insert(s.row).second) << s.name;
    EXPECT_EQ(checked.count(s.row), 0u) << s.name;
    EXPECT_GT(std::strlen(s.reason), 0u);
  }
  int rows = 0;
  for (int i = 0; i < mox_mips_num_builtin_opcodes; ++i) {
    const mips_opcode_row &r = mips_builtin_opcodes[i];
    if (!is_isa_row(r)) {
      EXPECT_EQ(checked.count(i) + skipped.count(i), 0u) << r.name;
      continue;
    }
    ++rows;
    // A sum of 0 means a forgotten row, and 2 a row in both lists.
    EXPECT_EQ(checked.count(i) + skipped.count(i), 1u) << "row " << i << " " << r.name << " "
                                                       << r.operands;
  }
  // Equal totals also rule out listed indexes that the loop never visited.
  EXPECT_EQ(rows, int(checked.size() + skipped.size()));
  // The list of rows LLVM cannot check stays short.
  EXPECT_LE(skipped.size(), 30u);
}

}  // namespace
