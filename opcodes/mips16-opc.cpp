// The MIPS16 opcode table.  A row's match and mask cover the first halfword; jal
// and jalx take a second one, and the extend row is never matched by the
// disassembler, which recognises the prefix before searching.
#include "opcodes/mips16-opc.h"

#include <iterator>

// Describes the MIPS16 instructions as data, publishes the row count, and has the compiler test
// each row for consistency before the table can be used. Aliases share an encoding: la x,A and
// addiu x,P,V are both 0x0800 under 0xf800. Order therefore matters to a search that stops at its
// first match: nop precedes move Y,Z, which also accepts 0x6500, and the exit rows precede entry,
// whose mask 0xf81f turns 0xed09 into 0xe809. Readers must test flags for insn_macro before
// matching, since abs has match 0 and mask 0 and would accept every word.
constexpr mips_opcode_row mips16_opcodes[] = {
    {"nop",        "",        0x6500,     0xffff,     0x00000200, 0},
    {"la",         "x,A",     0x0800,     0xf800,     0x00002001, 0},
    {"abs",        "x,w",     0,          m_abs,      insn_macro, 0},
    {"addiu",      "y,x,4",   0x4000,     0xf810,     0x00000082, 0},
    {"addiu",      "x,k",     0x4800,     0xf800,     0x00000081, 0},
    {"addiu",      "S,K",     0x6300,     0xff00,     0x00000810, 0},
    {"addiu",      "S,S,K",   0x6300,     0xff00,     0x00000810, 0},
    {"addiu",      "x,P,V",   0x0800,     0xf800,     0x00002001, 0},
    {"addiu",      "x,S,V",   0x0000,     0xf800,     0x00000801, 0},
    {"addu",       "z,v,y",   0xe001,     0xf803,     0x00000184, 0},
    {"addu",       "y,x,4",   0x4000,     0xf810,     0x00000082, 0},
    {"addu",       "x,k",     0x4800,     0xf800,     0x00000081, 0},
    {"addu",       "S,K",     0x6300,     0xff00,     0x00000810, 0},
    {"addu",       "S,S,K",   0x6300,     0xff00,     0x00000810, 0},
    {"addu",       "x,P,V",   0x0800,     0xf800,     0x00002001, 0},
    {"addu",       "x,S,V",   0x0000,     0xf800,     0x00000801, 0},
    {"and",        "x,y",     0xe80c,     0xf81f,     0x00000181, 0},
    {"b",          "q",       0x1000,     0xf800,     0x00000000, 0},
    {"beq",        "x,y,p",   0,          m_beq,      insn_macro, 0},
    {"beq",        "x,U,p",   0,          m_beq_i,    insn_macro, 0},
    {"beqz",       "x,p",     0x2000,     0xf800,     0x00000080, 0},
    {"bge",        "x,y,p",   0,          m_bge,      insn_macro, 0},
    {"bge",        "x,8,p",   0,          m_bge_i,    insn_macro, 0},
    {"bgeu",       "x,y,p",   0,          m_bgeu,     insn_macro, 0},
    {"bgeu",       "x,8,p",   0,          m_bgeu_i,   insn_macro, 0},
    {"bgt",        "x,y,p",   0,          m_bgt,      insn_macro, 0},
    {"bgt",        "x,8,p",   0,          m_bgt_i,    insn_macro, 0},
    {"bgtu",       "x,y,p",   0,          m_bgtu,     insn_macro, 0},
    {"bgtu",       "x,8,p",   0,          m_bgtu_i,   insn_macro, 0},
    {"ble",        "x,y,p",   0,          m_ble,      insn_macro, 0},
    {"ble",        "x,8,p",   0,          m_ble_i,    insn_macro, 0},
    {"bleu",       "x,y,p",   0,          m_bleu,     insn_macro, 0},
    {"bleu",       "x,8,p",   0,          m_bleu_i,   insn_macro, 0},
    {"blt",        "x,y,p",   0,          m_blt,      insn_macro, 0},
    {"blt",        "x,8,p",   0,          m_blt_i,    insn_macro, 0},
    {"bltu",       "x,y,p",   0,          m_bltu,     insn_macro, 0},
    {"bltu",       "x,8,p",   0,          m_bltu_i,   insn_macro, 0},
    {"bne",        "x,y,p",   0,          m_bne,      insn_macro, 0},
    {"bne",        "x,U,p",   0,          m_bne_i,    insn_macro, 0},
    {"bnez",       "x,p",     0x2800,     0xf800,     0x00000080, 0},
    {"break",      "6",       0xe805,     0xf81f,     0x04000000, 0},
    {"bteqz",      "p",       0x6000,     0xff00,     0x00000400, 0},
    {"btnez",      "p",       0x6100,     0xff00,     0x00000400, 0},
    {"cmpi",       "x,U",     0x7000,     0xf800,     0x00000088, 0},
    {"cmp",        "x,y",     0xe80a,     0xf81f,     0x00000188, 0},
    {"cmp",        "x,U",     0x7000,     0xf800,     0x00000088, 0},
    {"dla",        "y,E",     0xfe00,     0xff00,     0x00002002, mips16_insn_64},
    {"daddiu",     "y,x,4",   0x4010,     0xf810,     0x00000082, mips16_insn_64},
    {"daddiu",     "y,j",     0xfd00,     0xff00,     0x00000102, mips16_insn_64},
    {"daddiu",     "S,K",     0xfb00,     0xff00,     0x00000810, mips16_insn_64},
    {"daddiu",     "S,S,K",   0xfb00,     0xff00,     0x00000810, mips16_insn_64},
    {"daddiu",     "y,P,W",   0xfe00,     0xff00,     0x00002002, mips16_insn_64},
    {"daddiu",     "y,S,W",   0xff00,     0xff00,     0x00000802, mips16_insn_64},
    {"daddu",      "z,v,y",   0xe000,     0xf803,     0x00000184, mips16_insn_64},
    {"daddu",      "y,x,4",   0x4010,     0xf810,     0x00000082, mips16_insn_64},
    {"daddu",      "y,j",     0xfd00,     0xff00,     0x00000102, mips16_insn_64},
    {"daddu",      "S,K",     0xfb00,     0xff00,     0x00000810, mips16_insn_64},
    {"daddu",      "S,S,K",   0xfb00,     0xff00,     0x00000810, mips16_insn_64},
    {"daddu",      "y,P,W",   0xfe00,     0xff00,     0x00002002, mips16_insn_64},
    {"daddu",      "y,S,W",   0xff00,     0xff00,     0x00000802, mips16_insn_64},
    {"ddiv",       "0,x,y",   0xe81e,     0xf81f,     0x03000180, mips16_insn_64},
    {"ddiv",       "z,v,y",   0,          m_ddiv,     insn_macro, 0},
    {"ddivu",      "0,x,y",   0xe81f,     0xf81f,     0x03000180, mips16_insn_64},
    {"ddivu",      "z,v,y",   0,          m_ddivu,    insn_macro, 0},
    {"div",        "0,x,y",   0xe81a,     0xf81f,     0x03000180, 0},
    {"div",        "z,v,y",   0,          m_div,      insn_macro, 0},
    {"divu",       "0,x,y",   0xe81b,     0xf81f,     0x03000180, 0},
    {"divu",       "z,v,y",   0,          m_divu,     insn_macro, 0},
    {"dmul",       "z,v,y",   0,          m_dmul,     insn_macro, mips16_insn_64},
    {"dmult",      "x,y",     0xe81c,     0xf81f,     0x03000180, mips16_insn_64},
    {"dmultu",     "x,y",     0xe81d,     0xf81f,     0x03000180, mips16_insn_64},
    {"drem",       "0,x,y",   0xe81e,     0xf81f,     0x03000180, mips16_insn_64},
    {"drem",       "z,v,y",   0,          m_drem,     insn_macro, 0},
    {"dremu",      "0,x,y",   0xe81f,     0xf81f,     0x03000180, mips16_insn_64},
    {"dremu",      "z,v,y",   0,          m_dremu,    insn_macro, 0},
    {"dsllv",      "y,x",     0xe814,     0xf81f,     0x00000182, mips16_insn_64},
    {"dsll",       "x,w,[",   0x3001,     0xf803,     0x00000101, mips16_insn_64},
    {"dsll",       "y,x",     0xe814,     0xf81f,     0x00000182, mips16_insn_64},
    {"dsrav",      "y,x",     0xe817,     0xf81f,     0x00000182, mips16_insn_64},
    {"dsra",       "y,]",     0xe813,     0xf81f,     0x00000102, mips16_insn_64},
    {"dsra",       "y,x",     0xe817,     0xf81f,     0x00000182, mips16_insn_64},
    {"dsrlv",      "y,x",     0xe816,     0xf81f,     0x00000182, mips16_insn_64},
    {"dsrl",       "y,]",     0xe808,     0xf81f,     0x00000102, mips16_insn_64},
    {"dsrl",       "y,x",     0xe816,     0xf81f,     0x00000182, mips16_insn_64},
    {"dsubu",      "z,v,y",   0xe002,     0xf803,     0x00000184, mips16_insn_64},
    {"dsubu",      "y,x,4",   0,          m_dsubu_i,  insn_macro, 0},
    {"dsubu",      "y,j",     0,          m_dsubu_i_2, insn_macro, 0},
    {"exit",       "L",       0xed09,     0xff1f,     0x04000000, 0},
    {"exit",       "L",       0xee09,     0xff1f,     0x04000000, 0},
    {"exit",       "L",       0xef09,     0xff1f,     0x04000000, 0},
    {"entry",      "l",       0xe809,     0xf81f,     0x04000000, 0},
    {"extend",     "e",       0xf000,     0xf800,     0x00000000, 0},
    {"jalr",       "x",       0xe840,     0xf8ff,     0x000200a0, 0},
    {"jalr",       "R,x",     0xe840,     0xf8ff,     0x000200a0, 0},
    {"jal",        "x",       0xe840,     0xf8ff,     0x000200a0, 0},
    {"jal",        "R,x",     0xe840,     0xf8ff,     0x000200a0, 0},
    {"jal",        "a",       0x1800,     0xfc00,     0x00020020, 0},
    {"jalx",       "a",       0x1c00,     0xfc00,     0x00020020, 0},
    {"jr",         "x",       0xe800,     0xf8ff,     0x00020080, 0},
    {"jr",         "R",       0xe820,     0xffff,     0x00021000, 0},
    {"j",          "x",       0xe800,     0xf8ff,     0x00020080, 0},
    {"j",          "R",       0xe820,     0xffff,     0x00021000, 0},
    {"lb",         "y,5(x)",  0x8000,     0xf800,     0x00000082, 0},
    {"lbu",        "y,5(x)",  0xa000,     0xf800,     0x00000082, 0},
    {"ld",         "y,D(x)",  0x3800,     0xf800,     0x00000082, mips16_insn_64},
    {"ld",         "y,B",     0xfc00,     0xff00,     0x00002002, mips16_insn_64},
    {"ld",         "y,D(P)",  0xfc00,     0xff00,     0x00002002, mips16_insn_64},
    {"ld",         "y,D(S)",  0xf800,     0xff00,     0x00000802, mips16_insn_64},
    {"lh",         "y,H(x)",  0x8800,     0xf800,     0x00000082, 0},
    {"lhu",        "y,H(x)",  0xa800,     0xf800,     0x00000082, 0},
    {"li",         "x,U",     0x6800,     0xf800,     0x00000001, 0},
    {"lw",         "y,W(x)",  0x9800,     0xf800,     0x00000082, 0},
    {"lw",         "x,A",     0xb000,     0xf800,     0x00002001, 0},
    {"lw",         "x,V(P)",  0xb000,     0xf800,     0x00002001, 0},
    {"lw",         "x,V(S)",  0x9000,     0xf800,     0x00000801, 0},
    {"lwu",        "y,W(x)",  0xb800,     0xf800,     0x00000082, mips16_insn_64},
    {"mfhi",       "x",       0xe810,     0xf8ff,     0x00400001, 0},
    {"mflo",       "x",       0xe812,     0xf8ff,     0x00800001, 0},
    {"move",       "y,X",     0x6700,     0xff00,     0x00004002, 0},
    {"move",       "Y,Z",     0x6500,     0xff00,     0x00000240, 0},
    {"mul",        "z,v,y",   0,          m_mul,      insn_macro, 0},
    {"mult",       "x,y",     0xe818,     0xf81f,     0x03000180, 0},
    {"multu",      "x,y",     0xe819,     0xf81f,     0x03000180, 0},
    {"neg",        "x,w",     0xe80b,     0xf81f,     0x00000101, 0},
    {"not",        "x,w",     0xe80f,     0xf81f,     0x00000101, 0},
    {"or",         "x,y",     0xe80d,     0xf81f,     0x00000181, 0},
    {"rem",        "0,x,y",   0xe81a,     0xf81f,     0x03000180, 0},
    {"rem",        "z,v,y",   0,          m_rem,      insn_macro, 0},
    {"remu",       "0,x,y",   0xe81b,     0xf81f,     0x03000180, 0},
    {"remu",       "z,v,y",   0,          m_remu,     insn_macro, 0},
    {"sb",         "y,5(x)",  0xc000,     0xf800,     0x00000180, 0},
    {"sd",         "y,D(x)",  0x7800,     0xf800,     0x00000180, mips16_insn_64},
    {"sd",         "y,D(S)",  0xf900,     0xff00,     0x00000900, mips16_insn_64},
    {"sd",         "R,C(S)",  0xfa00,     0xff00,     0x00001800, 0},
    {"sh",         "y,H(x)",  0xc800,     0xf800,     0x00000180, 0},
    {"sllv",       "y,x",     0xe804,     0xf81f,     0x00000182, 0},
    {"sll",        "x,w,<",   0x3000,     0xf803,     0x00000101, 0},
    {"sll",        "y,x",     0xe804,     0xf81f,     0x00000182, 0},
    {"slti",       "x,8",     0x5000,     0xf800,     0x00000088, 0},
    {"slt",        "x,y",     0xe802,     0xf81f,     0x00000188, 0},
    {"slt",        "x,8",     0x5000,     0xf800,     0x00000088, 0},
    {"sltiu",      "x,8",     0x5800,     0xf800,     0x00000088, 0},
    {"sltu",       "x,y",     0xe803,     0xf81f,     0x00000188, 0},
    {"sltu",       "x,8",     0x5800,     0xf800,     0x00000088, 0},
    {"srav",       "y,x",     0xe807,     0xf81f,     0x00000182, 0},
    {"sra",        "x,w,<",   0x3003,     0xf803,     0x00000101, 0},
    {"sra",        "y,x",     0xe807,     0xf81f,     0x00000182, 0},
    {"srlv",       "y,x",     0xe806,     0xf81f,     0x00000182, 0},
    {"srl",        "x,w,<",   0x3002,     0xf803,     0x00000101, 0},
    {"srl",        "y,x",     0xe806,     0xf81f,     0x00000182, 0},
    {"subu",       "z,v,y",   0xe003,     0xf803,     0x00000184, 0},
    {"subu",       "y,x,4",   0,          m_subu_i,   insn_macro, 0},
    {"subu",       "x,k",     0,          m_subu_i_2, insn_macro, 0},
    {"sw",         "y,W(x)",  0xd800,     0xf800,     0x00000180, 0},
    {"sw",         "x,V(S)",  0xd000,     0xf800,     0x00000880, 0},
    {"sw",         "R,V(S)",  0x6200,     0xff00,     0x00001800, 0},
    {"xor",        "x,y",     0xe80e,     0xf81f,     0x00000181, 0},
};

// The extern declaration in mips.h gives this const external linkage; without it a namespace-scope
// const would be local to this translation unit. constinit makes the compiler reject a run-time
// initialiser, so the count is already set when dynamic initialisers elsewhere run.
constinit const int mox_mips16_num_opcodes = static_cast<int>(std::size(mips16_opcodes));

namespace {

// Machine rows fix exactly the bits of the first halfword that no operand fills.
constexpr bool row_is_sound(const mips_opcode_row &row) {
  // For a macro row the mask is a code, not a set of fixed bits, so the bit tests below would be
  // meaningless and the row leaves here. Only the code's range is checked: m_subu_i_2 is 182 and
  // passes, while 210 would fail. The operands of such a row may overlap freely, as U and p do in
  // beq x,U,p, where both are the low eight bits.
  if (row.flags == insn_macro) return row.mask < mips_macro_code_limit;
  // A match bit outside the mask would make the row unreachable, because word & mask clears that
  // bit and can never equal match. For example, 0x6501 under 0xff00 would compare 0x6500 with
  // 0x6501. The second test keeps the mask within 16 bits, as these rows describe one halfword;
  // the second halfword of jal and jalx is not covered here.
  if ((row.match & row.mask) != row.match || (row.mask & ~0xffffu) != 0) return false;
  // Collects the bits that operands fill. It stays 0 for a row with no operands, such as nop,
  // whose mask then has to be the full 0xffff to pass.
  uint32_t fields = 0;
  // Walks the operand string one character at a time up to its terminator, so operands must be ""
  // and not null when a row takes none.
  for (const char *p = row.operands; *p; ++p) {
    // Punctuation and letters that occupy no bits, such as S, P, R and the digit 0, come back with
    // mask 0 and add nothing. Case and digits count: x is the three bits at 8, X the five bits at
    // 0, and 4 and 5 are immediates of four and five bits.
    mips_field f = mips16_operand_field(*p);
    // The fields are united in place, so the order of the letters has no effect. For addu z,v,y
    // the steps are z = 0x001c, v = 0x0700 and y = 0x00e0, giving 0x07fc. The result records which
    // bits are covered, not how many letters cover them.
    fields |= f.mask << f.shift;
  }
  // The three exit rows fix the floating-point part of their register list.
  bool is_exit = row.name[0] == 'e' && row.name[1] == 'x' && row.name[2] == 'i' &&
                 row.name[3] == 't' && row.name[4] == 0;
  // A bit may not be both fixed and filled by an operand: giving addiu y,x,4 the letter 5 instead
  // of 4 would put bit 4 in both 0x001f and the mask 0xf810, and the row would fail. The exit rows
  // are exempt because L covers 0x07e0 while their mask 0xff1f also fixes 0x0700, the bits that
  // tell 0xed09, 0xee09 and 0xef09 apart. The name is compared by character, since strcmp cannot
  // be relied on in a constant expression.
  if ((fields & row.mask) && !is_exit) return false;
  // Every bit must be accounted for, or the row would accept words that differ in a bit nobody
  // decodes. For addu z,v,y, 0x07fc | 0xf803 is 0xffff. If addiu y,x,4 had mask 0xf800, the union
  // would be 0xffef and the row would fail; that missing bit 4 is what separates it from daddiu at
  // 0x4010. This applies to the exit rows too.
  return (fields | row.mask) == 0xffff;
}

// Being constexpr, this can run inside a static_assert, which also requires the table itself to be
// constexpr so that its rows can be read during compilation.
constexpr bool table_is_sound() {
  // Rows are judged one at a time and the first bad one ends the walk. Nothing is compared between
  // rows, so shared encodings pass, and moving a row is not noticed even where its position
  // decides which mnemonic a first-match search finds.
  for (const mips_opcode_row &row : mips16_opcodes)
    if (!row_is_sound(row)) return false;
  // Reached only when no row failed, which would also be the outcome for a table with no rows; the
  // size assertion below excludes that case.
  return true;
}

// Pins the table size so that a row lost or added by accident stops the build. Change this number
// together with any deliberate insertion or removal; the exported count follows the array by
// itself.
static_assert(std::size(mips16_opcodes) == 157);
// Stops the build if any row breaks the rules, at no run-time cost. The failure need not say which
// row is at fault, so look first at the row just edited and work out its operand fields against
// its mask. A new operand letter has to be added to mips16_operand_field first, or its bits count
// as uncovered.
static_assert(table_is_sound());

}  // namespace
