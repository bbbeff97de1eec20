// Invariants and known rows of the MIPS and MIPS16 opcode tables.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "opcodes/mips-opc.h"
#include "opcodes/mips16-opc.h"

namespace {

// Pins down the MIPS and MIPS16 opcode tables without running a printer. table_view lets one loop
// walk either table, and its mips16 flag chooses the field lookup in operand_bits and the word
// width. Structural tests go over whole tables for masks, grouping and membership; the golden
// rows, macro cases and order pairs then use find_row to fix the contents or position of chosen
// rows. The expected counts, sets and rows are written out here, so a deliberate table change
// needs a matching change in them.
struct table_view {
  const mips_opcode_row *rows;
  int count;
  bool mips16;
};

// Pointer and count are read on each call, so the view shows the table installed at that moment.
// An extension that swaps mips_opcodes has to swap the count with it.
table_view mips_table() { return {mips_opcodes, mox_mips_num_opcodes, false}; }
table_view mips16_table() { return {mips16_opcodes, mox_mips16_num_opcodes, true}; }

// The whole flags word is compared, not a single bit, because ordinary rows use the flag bits in
// many combinations.
bool is_macro(const mips_opcode_row &row) { return row.flags == insn_macro; }

// The nth row (counting from 0) with this mnemonic and operand string.
const mips_opcode_row *find_row(table_view t, const char *name, const char *operands,
                                int nth = 0, bool macro = false) {
  for (int i = 0; i < t.count; ++i) {
    const mips_opcode_row &r = t.rows[i];
    // nth-- comes last, so it runs only for a row that already fits name, operands and kind. With
    // nth 1, the first fit lowers it to 0 and is passed over, and the second is returned.
    if (std::strcmp(r.name, name) == 0 && std::strcmp(r.operands, operands) == 0 &&
        is_macro(r) == macro && nth-- == 0)
      return &r;
  }
  // Null means there were fewer than nth + 1 such rows; callers check for it before they use the
  // result.
  return nullptr;
}

// Gathers the bits that the operands can fill. For "t,o(b)" these are bits 20-16, 15-0 and 25-21,
// together 0x03ffffff, the exact complement of the lw mask 0xfc000000. Commas and brackets pass
// through the same lookup and must add no bits.
uint32_t operand_bits(const mips_opcode_row &row, bool mips16) {
  uint32_t bits = 0;
  for (const char *p = row.operands; *p; ++p) {
    mips_field f = mips16 ? mips16_operand_field(*p) : mips_operand_field(*p);
    bits |= f.mask << f.shift;
  }
  return bits;
}

// Picks out the rows whose code field, bits 15-6, may be neither fixed nor printed. Both the trap
// flag and a listed name are required, so other trapping instructions are still held to full
// coverage.
bool is_code_trap(const mips_opcode_row &row) {
  static const char *const names[] = {"break", "sdbbp", "teq", "tge", "tgeu", "tlt", "tltu", "tne"};
  if (!(row.flags & insn_trap)) return false;
  for (const char *n : names)
    if (std::strcmp(row.name, n) == 0) return true;
  return false;
}

TEST(MipsOpcodeTable, CountsOfRowsMnemonicsAndMacros) {
  // Mnemonics are fewer than rows because one name can have several operand forms. Adding a form
  // to an existing name changes only the row count, or rows and macros for a macro.
  struct expect { table_view t; int rows, mnemonics, macros; } cases[] = {
      {mips_table(), 601, 379, 191},
      {mips16_table(), 157, 86, 35},
  };
  EXPECT_EQ(mox_mips_num_builtin_opcodes, 601);
  // The tests here go through mips_opcodes, so this confirms that it still points at the built-in
  // rows.
  EXPECT_EQ(mips_opcodes, mips_builtin_opcodes);
  for (const expect &c : cases) {
    SCOPED_TRACE(c.t.mips16 ? "mips16" : "mips");
    // Stops here if the size is wrong, since the two tallies below would then only repeat that
    // failure.
    ASSERT_EQ(c.t.count, c.rows);
    std::set<std::string> names;
    int macros = 0;
    for (int i = 0; i < c.t.count; ++i) {
      names.insert(c.t.rows[i].name);
      macros += is_macro(c.t.rows[i]);
    }
    EXPECT_EQ(int(names.size()), c.mnemonics);
    EXPECT_EQ(macros, c.macros);
  }
}

TEST(MipsOpcodeTable, RowsOfAMnemonicStandTogether) {
  for (table_view t : {mips_table(), mips16_table()}) {
    std::set<std::string> finished;
    for (int i = 0; i < t.count; ++i) {
      if (i > 0 && std::strcmp(t.rows[i].name, t.rows[i - 1].name) == 0) continue;
      // Only the first row of a run gets this far, so a failed insert means the name already had a
      // run. The sequence add, sub, add would fail at its third row.
      EXPECT_TRUE(finished.insert(t.rows[i].name).second)
          << (t.mips16 ? "mips16 " : "") << t.rows[i].name << " resumes at row " << i;
    }
  }
}

TEST(MipsOpcodeTable, MachineRowsFixExactlyTheBitsNoOperandFills) {
  for (table_view t : {mips_table(), mips16_table()}) {
    // MIPS16 rows use the same 32-bit fields for a 16-bit instruction, so full coverage there is
    // 0xffff.
    const uint32_t all = t.mips16 ? 0xffff : 0xffffffff;
    for (int i = 0; i < t.count; ++i) {
      const mips_opcode_row &r = t.rows[i];
      // Macro rows do not hold bit patterns in match and mask, so the rules below cannot apply to
      // them.
      if (is_macro(r)) continue;
      SCOPED_TRACE(std::string(t.mips16 ? "mips16 " : "") + r.name + " " + r.operands);
      // A match bit outside the mask could never compare equal to word & mask, and the row would
      // fit no word at all.
      EXPECT_EQ(r.match & r.mask, r.match);
      uint32_t fields = operand_bits(r, t.mips16);
      // Every bit must be either fixed or an operand. For add "d,v,t" the fields give 0x03fff800
      // and the mask 0xfc0007ff, which together fill the word; a hole would let different words
      // print the same text.
      uint32_t covered = fields | r.mask;
      // These rows do have a hole on purpose: teq "s,t" ignores bits 15-6, so they are counted as
      // covered here. The forms without operands get no such allowance and must fix each bit.
      if (!t.mips16 && is_code_trap(r) && *r.operands) covered |= 0xffc0;
      EXPECT_EQ(covered, all);
      // Only the exit rows fix part of an operand field (the floating-point registers).
      if (std::strcmp(r.name, "exit") != 0) {
        // A bit in both sets would be fixed by the mask and yet be read as part of an operand.
        EXPECT_EQ(fields & r.mask, 0u);
      }
      if (!t.mips16) {
        // The top six bits are fully fixed, so match >> 26 gives one definite major opcode for a
        // row.
        EXPECT_EQ(r.mask & 0xfc000000, 0xfc000000u);
        // Flag bits 30 and 31 stay clear in MIPS machine rows; MIPS16 rows are not held to this.
        EXPECT_EQ(r.flags & 0xc0000000, 0u);
      }
    }
  }
}

// With bits 15-6 open, a trap that carries a code is still recognised: 0x0085ffb4 prints as teq
// although its code field is not zero.
TEST(MipsOpcodeTable, TrapCodeRowsLeaveTheCodeFieldOpen) {
  for (auto [name, ops] : {std::pair{"break", "c"}, {"sdbbp", "c"}, {"teq", "s,t"}, {"tge", "s,t"},
                           {"tgeu", "s,t"}, {"tlt", "s,t"}, {"tltu", "s,t"}, {"tne", "s,t"}}) {
    const mips_opcode_row *r = find_row(mips_table(), name, ops);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->mask & 0xffc0, 0u) << name;
  }
  // The bare break fixes all 32 bits and so fits a single word; a break with a code in it falls
  // through to the "c" row.
  EXPECT_EQ(find_row(mips_table(), "break", "")->mask, 0xffffffffu);
}

TEST(MipsOpcodeTable, MajorOpcodes30And31HaveNoMachineRow) {
  for (int i = 0; i < mox_mips_num_opcodes; ++i)
    if (!is_macro(mips_opcodes[i])) {
      // Macro rows are skipped first because their match is no encoding. The hash test relies on
      // this gap: it adds a row on opcode 30 and expects no built-in row to get in its way.
      unsigned op = mips_opcodes[i].match >> 26;
      EXPECT_TRUE(op != 30 && op != 31) << mips_opcodes[i].name;
    }
}

TEST(MipsOpcodeTable, MembershipWords) {
  std::set<uint32_t> mips_values, mips16_values;
  for (int i = 0; i < mox_mips_num_opcodes; ++i) mips_values.insert(mips_opcodes[i].membership);
  for (int i = 0; i < mox_mips16_num_opcodes; ++i)
    mips16_values.insert(mips16_opcodes[i].membership);
  // The low bits hold an instruction set level from 1 to 4, and the higher bits name processors.
  // 0x82 is therefore level 2 plus the R3900. Comparing whole sets catches a stray combination as
  // well as one that has disappeared.
  EXPECT_EQ(mips_values, (std::set<uint32_t>{1, 2, 3, 4, 0x10, 0x20, 0x40, 0x80, 0x81, 0x82, 0x83}));
  EXPECT_EQ(mips16_values, (std::set<uint32_t>{0, 3}));
  // The branch-likely rows that the R3900 has, and sync.
  int r3900_level2 = 0;
  // Each comparison adds 0 or 1, so the sum is the number of rows with exactly this membership.
  for (int i = 0; i < mox_mips_num_opcodes; ++i) r3900_level2 += mips_opcodes[i].membership == 0x82;
  EXPECT_EQ(r3900_level2, 19);
}

// nth separates rows that share both name and operands, such as the three "d,s" forms of move, and
// follows table order.
struct golden_row {
  bool mips16;
  const char *name, *operands;
  int nth;
  uint32_t match, mask, flags, membership;
};

// Zero bits in a mask are the operand fields. bc1f "N,p" has mask 0xffe30000, which opens bits
// 20-18 for the condition code and bits 15-0 for the offset. div "z,s,t" has 0xfc00ffff, so its z
// operand is not open: bits 15-11 must be zero. The three exit rows share mask 0xff1f and differ
// in bits 10-8, which are 5, 6 and 7.
const golden_row golden_rows[] = {
    {false, "nop", "", 0, 0x00000000, 0xffffffff, 0x00000000, 0x1},
    {false, "li", "t,j", 0, 0x24000000, 0xffe00000, 0x00000002, 0x1},
    {false, "li", "t,i", 0, 0x34000000, 0xffe00000, 0x00000002, 0x1},
    {false, "move", "d,s", 0, 0x0000002d, 0xfc1f07ff, 0x00000041, 0x3},
    {false, "move", "d,s", 1, 0x00000021, 0xfc1f07ff, 0x00000041, 0x1},
    {false, "move", "d,s", 2, 0x00000025, 0xfc1f07ff, 0x00000041, 0x1},
    {false, "b", "p", 0, 0x10000000, 0xffff0000, 0x00020000, 0x1},
    {false, "b", "p", 1, 0x04010000, 0xffff0000, 0x00020000, 0x1},
    {false, "bal", "p", 0, 0x04110000, 0xffff0000, 0x00020004, 0x1},
    {false, "add", "d,v,t", 0, 0x00000020, 0xfc0007ff, 0x000000c1, 0x1},
    {false, "bc1f", "N,p", 0, 0x45000000, 0xffe30000, 0x10041000, 0x4},
    {false, "beql", "s,t,p", 0, 0x50000000, 0xfc000000, 0x000800c0, 0x82},
    {false, "c.eq.d", "M,S,T", 0, 0x46200032, 0xffe000ff, 0x20000b00, 0x4},
    {false, "div", "z,s,t", 0, 0x0000001a, 0xfc00ffff, 0x030000c0, 0x1},
    {false, "dsll", "d,w,>", 0, 0x0000003c, 0xffe0003f, 0x00000081, 0x3},
    {false, "jr", "s", 0, 0x00000008, 0xfc1fffff, 0x00020040, 0x1},
    {false, "jal", "a", 0, 0x0c000000, 0xfc000000, 0x00020004, 0x1},
    {false, "lw", "t,o(b)", 0, 0x8c000000, 0xfc000000, 0x00008042, 0x1},
    {false, "mfc0", "t,G", 0, 0x40000000, 0xffe007ff, 0x00014002, 0x1},
    {false, "mtc1", "t,S", 0, 0x44800000, 0xffe007ff, 0x10100090, 0x1},
    {false, "ldc1", "T,o(b)", 0, 0xd4000000, 0xfc000000, 0x20200060, 0x2},
    {false, "sw", "t,o(b)", 0, 0xac000000, 0xfc000000, 0x080000c0, 0x1},
    {false, "syscall", "B", 0, 0x0000000c, 0xfc00003f, 0x04000000, 0x1},
    {false, "c0", "C", 0, 0x42000000, 0xfe000000, 0x00000000, 0x1},
    {true, "nop", "", 0, 0x6500, 0xffff, 0x00000200, 0x0},
    {true, "addiu", "x,P,V", 0, 0x0800, 0xf800, 0x00002001, 0x0},
    {true, "jal", "a", 0, 0x1800, 0xfc00, 0x00020020, 0x0},
    {true, "jr", "R", 0, 0xe820, 0xffff, 0x00021000, 0x0},
    {true, "extend", "e", 0, 0xf000, 0xf800, 0x00000000, 0x0},
    {true, "exit", "L", 0, 0xed09, 0xff1f, 0x04000000, 0x0},
    {true, "exit", "L", 1, 0xee09, 0xff1f, 0x04000000, 0x0},
    {true, "exit", "L", 2, 0xef09, 0xff1f, 0x04000000, 0x0},
    {true, "entry", "l", 0, 0xe809, 0xf81f, 0x04000000, 0x0},
    {true, "ld", "y,D(P)", 0, 0xfc00, 0xff00, 0x00002002, 0x3},
    {false, "cache", "k,o(b)", 0, 0xbc000000, 0xfc000000, 0x00000040, 0x83},
    {false, "deret", "", 0, 0x4200001f, 0xffffffff, 0x00000000, 0x80},
    {false, "dmadd16", "s,t", 0, 0x00000029, 0xfc00ffff, 0x028000c0, 0x40},
    {false, "flushi", "", 0, 0xbc010000, 0xffffffff, 0x00000000, 0x20},
    {false, "flushd", "", 0, 0xbc020000, 0xffffffff, 0x00000000, 0x20},
    {false, "flushid", "", 0, 0xbc030000, 0xffffffff, 0x00000000, 0x20},
    {false, "hibernate", "", 0, 0x42000023, 0xffffffff, 0x00000000, 0x40},
    {false, "mad", "s,t", 0, 0x70000000, 0xfc00ffff, 0x03c000c0, 0x10},
    {false, "madu", "s,t", 0, 0x70000001, 0xfc00ffff, 0x03c000c0, 0x10},
    {false, "madd", "s,t", 0, 0x0000001c, 0xfc00ffff, 0x030000c0, 0x20},
    {false, "madd", "s,t", 1, 0x70000000, 0xfc00ffff, 0x030000c0, 0x80},
    {false, "madd", "d,s,t", 0, 0x70000000, 0xfc0007ff, 0x030000c1, 0x80},
    {false, "maddu", "s,t", 0, 0x0000001d, 0xfc00ffff, 0x030000c0, 0x20},
    {false, "maddu", "s,t", 1, 0x70000001, 0xfc00ffff, 0x030000c0, 0x80},
    {false, "maddu", "d,s,t", 0, 0x70000001, 0xfc0007ff, 0x030000c1, 0x80},
    {false, "madd16", "s,t", 0, 0x00000028, 0xfc00ffff, 0x03c000c0, 0x40},
    {false, "ffc", "d,v", 0, 0x0000000b, 0xfc1f07ff, 0x00000041, 0x20},
    {false, "ffs", "d,v", 0, 0x0000000a, 0xfc1f07ff, 0x00000041, 0x20},
    {false, "msub", "s,t", 0, 0x0000001e, 0xfc00ffff, 0x030000c0, 0x20},
    {false, "msubu", "s,t", 0, 0x0000001f, 0xfc00ffff, 0x030000c0, 0x20},
    {false, "mul", "d,v,t", 0, 0x70000002, 0xfc0007ff, 0x030000c1, 0x10},
    {false, "mult", "d,s,t", 0, 0x00000018, 0xfc0007ff, 0x030000c1, 0x80},
    {false, "multu", "d,s,t", 0, 0x00000019, 0xfc0007ff, 0x030000c1, 0x80},
    {false, "rfe", "", 0, 0x42000010, 0xffffffff, 0x00000000, 0x81},
    {false, "sdbbp", "", 0, 0x0000000e, 0xffffffff, 0x04000000, 0x80},
    {false, "sdbbp", "c", 0, 0x0000000e, 0xfc00003f, 0x04000000, 0x80},
    {false, "selsl", "d,v,t", 0, 0x00000005, 0xfc0007ff, 0x000000c1, 0x20},
    {false, "selsr", "d,v,t", 0, 0x00000001, 0xfc0007ff, 0x000000c1, 0x20},
    {false, "standby", "", 0, 0x42000021, 0xffffffff, 0x00000000, 0x40},
    {false, "suspend", "", 0, 0x42000022, 0xffffffff, 0x00000000, 0x40},
    {false, "sync", "", 0, 0x0000000f, 0xffffffff, 0x00000000, 0x82},
    {false, "waiti", "", 0, 0x42000020, 0xffffffff, 0x04000000, 0x20},
    {false, "wb", "o(b)", 0, 0xbc040000, 0xfc1f0000, 0x08000040, 0x20},
    {false, "addciu", "t,r,j", 0, 0x70000000, 0xfc000000, 0x00000042, 0x20},
};

TEST(MipsOpcodeTable, KnownRows) {
  for (const golden_row &g : golden_rows) {
    SCOPED_TRACE(std::string(g.mips16 ? "mips16 " : "") + g.name + " " + g.operands);
    // The macro argument keeps its default, so a macro with the same spelling is neither returned
    // nor counted in nth.
    const mips_opcode_row *r =
        find_row(g.mips16 ? mips16_table() : mips_table(), g.name, g.operands, g.nth);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->match, g.match);
    EXPECT_EQ(r->mask, g.mask);
    EXPECT_EQ(r->flags, g.flags);
    EXPECT_EQ(r->membership, g.membership);
  }
}

TEST(MipsOpcodeTable, MacroRows) {
  struct macro_case { bool mips16; const char *name, *operands; uint32_t code, match, membership; };
  // match is 0 in these rows except for drem and dremu in the MIPS table, which carry 3 there; the
  // MIPS16 drem has 0 again. Register and immediate forms have separate codes, as with m_drem and
  // m_drem_i.
  const macro_case cases[] = {
      {false, "li", "t,I", m_li, 0, insn_isa1},
      {false, "abs", "d,v", m_abs, 0, insn_isa1},
      {true, "abs", "x,w", m_abs, 0, 0},
      {false, "drem", "d,v,t", m_drem, 3, insn_isa3},
      {false, "drem", "d,v,I", m_drem_i, 3, insn_isa3},
      {false, "dremu", "d,v,t", m_dremu, 3, insn_isa3},
      {false, "dremu", "d,v,I", m_dremu_i, 3, insn_isa3},
      {true, "drem", "z,v,y", m_drem, 0, 0},
      {false, "ldc1", "T,A(b)", m_ldc1_ab, 0, insn_isa2},
      {false, "ldc1", "E,A(b)", m_ldc1_ab, 0, insn_isa2},
      {false, "l.s", "T,A(b)", m_lwc1_ab, 0, insn_isa1},
      {false, "lcache", "t,A(b)", m_lwl_ab, 0, insn_isa2},
      {false, "flush", "t,A(b)", m_lwr_ab, 0, insn_isa2},
      {false, "scache", "t,A(b)", m_swl_ab, 0, insn_isa2},
      {false, "invalidate", "t,A(b)", m_swr_ab, 0, insn_isa2},
      {false, "s.s", "T,A(b)", m_swc1_ab, 0, insn_isa1},
      {false, "beql", "s,I,p", m_beql_i, 0, insn_isa2},
      {false, "ld", "t,o(b)", m_ld_ob, 0, insn_isa1},
      {false, "cop3", "C", m_cop3, 0, insn_isa1},
      {true, "div", "z,v,y", m_div, 0, 0},
      {true, "dmul", "z,v,y", m_dmul, 0, mips16_insn_64},
      {true, "beq", "x,y,p", m_beq, 0, 0},
      {true, "beq", "x,U,p", m_beq_i, 0, 0},
      {true, "bne", "x,y,p", m_bne, 0, 0},
      {true, "dsubu", "y,x,4", m_dsubu_i, 0, 0},
      {true, "dsubu", "y,j", m_dsubu_i_2, 0, 0},
      {true, "subu", "x,k", m_subu_i_2, 0, 0},
  };
  for (const macro_case &c : cases) {
    SCOPED_TRACE(std::string(c.mips16 ? "mips16 " : "") + c.name + " " + c.operands);
    const mips_opcode_row *r =
        find_row(c.mips16 ? mips16_table() : mips_table(), c.name, c.operands, 0, true);
    ASSERT_NE(r, nullptr);
    // A macro row keeps its macro code in mask, the field that holds the fixed bits in a machine
    // row.
    EXPECT_EQ(r->mask, c.code);
    EXPECT_EQ(r->match, c.match);
    EXPECT_EQ(r->membership, c.membership);
  }
}

TEST(MipsOpcodeTable, MacroCodesInUse) {
  // Codes are gathered from both tables, because a code counts as used when either of them has a
  // row for it.
  std::set<uint32_t> used;
  for (table_view t : {mips_table(), mips16_table()})
    for (int i = 0; i < t.count; ++i)
      if (is_macro(t.rows[i])) {
        used.insert(t.rows[i].mask);
        // Comparing four characters takes in dremu as well as drem; the exemption covers only the
        // MIPS table.
        if (std::strncmp(t.rows[i].name, "drem", 4) != 0 || t.mips16) {
          EXPECT_EQ(t.rows[i].match, 0u) << t.rows[i].name << " " << t.rows[i].operands;
        }
      }
  // These are the gaps in the numbering. The loop checks both ways: a code listed here must have
  // no row, and a code not listed must have at least one.
  const std::set<uint32_t> unused = {75,  77,  79,  87,  89,  98,  99,  101, 103,
                                     105, 107, 109, 111, 130, 133, 136, 162, 164,
                                     166, 168, 170, 172, 174, 176, 178};
  for (uint32_t code = 0; code < mips_macro_code_limit; ++code)
    EXPECT_EQ(used.count(code), unused.count(code) ? 0u : 1u) << "code " << code;
  // The loop stops below the limit, so a larger code would escape it. Requiring the highest used
  // code to be limit - 1 closes that end and keeps the limit tight.
  EXPECT_EQ(*used.rbegin(), mips_macro_code_limit - 1);
}

// Where several rows share an encoding, the one the disassembler should name
// comes first.
TEST(MipsOpcodeTable, PreferredRowsComeFirst) {
  // Turns a row into its table position by pointer subtraction, which works because find_row
  // returns a pointer into mips_opcodes. A missing row gives -1, which the ASSERT_GE checks catch
  // before positions are compared.
  auto index_of = [](const char *name, const char *ops, int nth = 0) {
    const mips_opcode_row *r = find_row(mips_table(), name, ops, nth);
    return r ? int(r - mips_opcodes) : -1;
  };
  // In many pairs the first row is a special case of the later one: nop is the sll whose fields
  // are all zero, and b is a beq of $zero with itself. Behind the general row it would never be
  // named. Other pairs belong to different processors, such as movn and ffc, where position
  // decides only if a machine admits both.
  struct order { const char *first, *first_ops, *later, *later_ops; } cases[] = {
      {"nop", "", "sll", "d,w,<"},        {"li", "t,j", "addiu", "t,r,j"},
      {"li", "t,i", "ori", "t,r,i"},      {"move", "d,s", "daddu", "d,v,t"},
      {"move", "d,s", "addu", "d,v,t"},   {"move", "d,s", "or", "d,v,t"},
      {"b", "p", "beq", "s,t,p"},         {"b", "p", "bgez", "s,p"},
      {"bal", "p", "bgezal", "s,p"},      {"beqz", "s,p", "beq", "s,t,p"},
      {"bnez", "s,p", "bne", "s,t,p"},    {"nor", "d,v,t", "not", "d,v"},
      {"jr", "s", "j", "s"},              {"break", "", "break", "c"},
      {"dsllv", "d,t,s", "dsll", "d,w,s"}, {"dsll32", "d,w,<", "dsll", "d,w,>"},
      {"dsra32", "d,w,<", "dsra", "d,w,>"}, {"dsrl32", "d,w,<", "dsrl", "d,w,>"},
      {"movn", "d,v,t", "ffc", "d,v"},    {"movz", "d,v,t", "ffs", "d,v"},
      {"dmult", "s,t", "madd", "s,t"},    {"dmultu", "s,t", "maddu", "s,t"},
      {"ddiv", "z,s,t", "msub", "s,t"},   {"ddivu", "z,s,t", "msubu", "s,t"},
      {"movf", "d,s,N", "selsr", "d,v,t"},
  };
  for (const order &c : cases) {
    int a = index_of(c.first, c.first_ops), b = index_of(c.later, c.later_ops);
    ASSERT_GE(a, 0) << c.first;
    ASSERT_GE(b, 0) << c.later;
    EXPECT_LT(a, b) << c.first << " " << c.first_ops << " before " << c.later << " " << c.later_ops;
  }
}

TEST(MipsOpcodeTable, Mips16ImmediateLetters) {
  // Every immediate letter the rows use has a reading, at its field's position.
  for (int i = 0; i < mox_mips16_num_opcodes; ++i)
    for (const char *p = mips16_opcodes[i].operands; *p; ++p) {
      // Register letters and punctuation are skipped, so this string has to gain any new immediate
      // letter that a row starts to use.
      if (!std::strchr("<>[]4589ABCDEHKUVWjkpq", *p)) continue;
      const mips16_immed_operand *op = mips16_find_immed(*p);
      ASSERT_NE(op, nullptr) << *p;
      mips_field f = mips16_operand_field(*p);
      EXPECT_EQ(f.shift, op->shift) << *p;
      // short_bits is the field's width without a prefix; a width of 5 must go with a field mask
      // of 31.
      EXPECT_EQ(f.mask, (1u << op->short_bits) - 1) << *p;
    }
  // A register letter has no immediate reading, and the lookup answers with null.
  EXPECT_EQ(mips16_find_immed('x'), nullptr);
}

}  // namespace
