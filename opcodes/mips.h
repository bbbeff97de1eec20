// The vocabulary of the MIPS and MIPS16 opcode tables, shared by the instruction
// printers and the assembler's MIPS back end: the row record, the operand letters
// with their bit fields, the flag bits, the membership word and the macro codes.
// The tables themselves live in mips-opc.cpp and mips16-opc.cpp.
#ifndef OPCODES_MIPS_H
#define OPCODES_MIPS_H

#include <cstdint>

// One table row.  A word is an instance of a machine row when word & mask == match.
// A macro row has flags == insn_macro and carries its mips_macro_code in mask.
struct mips_opcode_row {
  const char *name;      // mnemonic, lower case, may contain '.'
  const char *operands;  // operand letters; "" for none
  uint32_t match;        // fixed bits (MIPS16: the first halfword, low 16 bits)
  uint32_t mask;         // which bits are fixed, or the macro code
  uint32_t flags;        // register-use and class bits below
  uint32_t membership;   // ISA level and CPU bits (MIPS16: 0 or 3)
};

// MIPS flags.
inline constexpr uint32_t insn_write_gpr_d = 0x00000001;
inline constexpr uint32_t insn_write_gpr_t = 0x00000002;
inline constexpr uint32_t insn_write_gpr_31 = 0x00000004;
inline constexpr uint32_t insn_write_fpr_d = 0x00000008;
inline constexpr uint32_t insn_write_fpr_s = 0x00000010;
inline constexpr uint32_t insn_write_fpr_t = 0x00000020;
inline constexpr uint32_t insn_read_gpr_s = 0x00000040;
inline constexpr uint32_t insn_read_gpr_t = 0x00000080;
inline constexpr uint32_t insn_read_fpr_s = 0x00000100;
inline constexpr uint32_t insn_read_fpr_t = 0x00000200;
inline constexpr uint32_t insn_read_fpr_r = 0x00000400;
inline constexpr uint32_t insn_write_cond_code = 0x00000800;
inline constexpr uint32_t insn_read_cond_code = 0x00001000;
inline constexpr uint32_t insn_tlb = 0x00002000;
inline constexpr uint32_t insn_cop = 0x00004000;          // coprocessor 0, 2 or 3 register
inline constexpr uint32_t insn_load_memory_delay = 0x00008000;
inline constexpr uint32_t insn_load_coproc_delay = 0x00010000;
inline constexpr uint32_t insn_uncond_branch_delay = 0x00020000;
inline constexpr uint32_t insn_cond_branch_delay = 0x00040000;
inline constexpr uint32_t insn_cond_branch_likely = 0x00080000;
inline constexpr uint32_t insn_coproc_move_delay = 0x00100000;
inline constexpr uint32_t insn_coproc_memory_delay = 0x00200000;
inline constexpr uint32_t insn_read_hi = 0x00400000;
inline constexpr uint32_t insn_read_lo = 0x00800000;
inline constexpr uint32_t insn_write_hi = 0x01000000;
inline constexpr uint32_t insn_write_lo = 0x02000000;
inline constexpr uint32_t insn_trap = 0x04000000;
inline constexpr uint32_t insn_store_memory = 0x08000000;
inline constexpr uint32_t insn_single_float = 0x10000000;
inline constexpr uint32_t insn_double_float = 0x20000000;
inline constexpr uint32_t insn_macro = 0xffffffff;

// MIPS16 flags.
inline constexpr uint32_t mips16_insn_write_x = 0x00000001;
inline constexpr uint32_t mips16_insn_write_y = 0x00000002;
inline constexpr uint32_t mips16_insn_write_z = 0x00000004;
inline constexpr uint32_t mips16_insn_write_t = 0x00000008;
inline constexpr uint32_t mips16_insn_write_sp = 0x00000010;
inline constexpr uint32_t mips16_insn_write_31 = 0x00000020;
inline constexpr uint32_t mips16_insn_write_gpr_y = 0x00000040;
inline constexpr uint32_t mips16_insn_read_x = 0x00000080;
inline constexpr uint32_t mips16_insn_read_y = 0x00000100;
inline constexpr uint32_t mips16_insn_read_z = 0x00000200;
inline constexpr uint32_t mips16_insn_read_t = 0x00000400;
inline constexpr uint32_t mips16_insn_read_sp = 0x00000800;
inline constexpr uint32_t mips16_insn_read_31 = 0x00001000;
inline constexpr uint32_t mips16_insn_read_pc = 0x00002000;
inline constexpr uint32_t mips16_insn_read_gpr_x = 0x00004000;
inline constexpr uint32_t mips16_insn_branch = 0x00020000;  // jump or branch with a delay slot
inline constexpr uint32_t mips16_insn_read_hi = 0x00400000;
inline constexpr uint32_t mips16_insn_read_lo = 0x00800000;
inline constexpr uint32_t mips16_insn_write_hi = 0x01000000;
inline constexpr uint32_t mips16_insn_write_lo = 0x02000000;
inline constexpr uint32_t mips16_insn_trap = 0x04000000;

// Membership: ISA level in the low four bits (1-4; anything else is no level),
// CPU bits above it.  MIPS16 rows hold 0, or mips16_insn_64 for 64-bit-only rows.
inline constexpr uint32_t insn_isa_mask = 0x0000000f;
inline constexpr uint32_t insn_isa1 = 1;
inline constexpr uint32_t insn_isa2 = 2;
inline constexpr uint32_t insn_isa3 = 3;
inline constexpr uint32_t insn_isa4 = 4;
inline constexpr uint32_t insn_4650 = 0x00000010;
inline constexpr uint32_t insn_4010 = 0x00000020;
inline constexpr uint32_t insn_4100 = 0x00000040;
inline constexpr uint32_t insn_3900 = 0x00000080;
inline constexpr uint32_t mips16_insn_64 = 3;

// Macro codes, carried in the mask of macro rows and switched on by the
// assembler's macro expander.  Codes without a name are carried by no row.
enum mips_macro_code : uint32_t {
  m_abs = 0,
  m_add_i = 1,
  m_addu_i = 2,
  m_and_i = 3,
  m_beq = 4,        // MIPS16 beq x,y,p
  m_beq_i = 5,
  m_beql_i = 6,
  m_bge = 7,
  m_bgel = 8,
  m_bge_i = 9,
  m_bgel_i = 10,
  m_bgeu = 11,
  m_bgeul = 12,
  m_bgeu_i = 13,
  m_bgeul_i = 14,
  m_bgt = 15,
  m_bgtl = 16,
  m_bgt_i = 17,
  m_bgtl_i = 18,
  m_bgtu = 19,
  m_bgtul = 20,
  m_bgtu_i = 21,
  m_bgtul_i = 22,
  m_ble = 23,
  m_blel = 24,
  m_ble_i = 25,
  m_blel_i = 26,
  m_bleu = 27,
  m_bleul = 28,
  m_bleu_i = 29,
  m_bleul_i = 30,
  m_blt = 31,
  m_bltl = 32,
  m_blt_i = 33,
  m_bltl_i = 34,
  m_bltu = 35,
  m_bltul = 36,
  m_bltu_i = 37,
  m_bltul_i = 38,
  m_bne = 39,       // MIPS16 bne x,y,p
  m_bne_i = 40,
  m_bnel_i = 41,
  m_dabs = 42,
  m_dadd_i = 43,
  m_daddu_i = 44,
  m_ddiv = 45,
  m_ddiv_i = 46,
  m_ddivu = 47,
  m_ddivu_i = 48,
  m_div = 49,
  m_div_i = 50,
  m_divu = 51,
  m_divu_i = 52,
  m_dla_ab = 53,
  m_dli = 54,
  m_dmul = 55,
  m_dmul_i = 56,
  m_dmulo = 57,
  m_dmulo_i = 58,
  m_dmulou = 59,
  m_dmulou_i = 60,
  m_drem = 61,
  m_drem_i = 62,
  m_dremu = 63,
  m_dremu_i = 64,
  m_dsub_i = 65,
  m_dsubu_i = 66,
  m_dsubu_i_2 = 67,  // MIPS16 dsubu y,j
  m_j_a = 68,
  m_jal = 69,
  m_jal_2 = 70,
  m_jal_a = 71,
  m_l_d_ob = 72,
  m_l_d_ab = 73,
  m_la_ab = 74,
  m_lb_ab = 76,
  m_lbu_ab = 78,
  m_ld_ob = 80,
  m_ld_ab = 81,
  m_ldc1_ab = 82,
  m_ldc2_ab = 83,
  m_ldc3_ab = 84,
  m_ldl_ab = 85,
  m_ldr_ab = 86,
  m_lh_ab = 88,
  m_lhu_ab = 90,
  m_li = 91,
  m_li_d = 92,
  m_li_dd = 93,
  m_li_s = 94,
  m_li_ss = 95,
  m_ll_ab = 96,
  m_lld_ab = 97,
  m_lw_ab = 100,
  m_lwc0_ab = 102,
  m_lwc1_ab = 104,
  m_lwc2_ab = 106,
  m_lwc3_ab = 108,
  m_lwl_ab = 110,
  m_lwr_ab = 112,
  m_lwu_ab = 113,
  m_mul = 114,
  m_mul_i = 115,
  m_mulo = 116,
  m_mulo_i = 117,
  m_mulou = 118,
  m_mulou_i = 119,
  m_nor_i = 120,
  m_or_i = 121,
  m_rem = 122,
  m_rem_i = 123,
  m_remu = 124,
  m_remu_i = 125,
  m_rol = 126,
  m_rol_i = 127,
  m_ror = 128,
  m_ror_i = 129,
  m_s_d_ob = 131,
  m_s_d_ab = 132,
  m_sc_ab = 134,
  m_scd_ab = 135,
  m_sd_ob = 137,
  m_sd_ab = 138,
  m_sdc1_ab = 139,
  m_sdc2_ab = 140,
  m_sdc3_ab = 141,
  m_sdl_ab = 142,
  m_sdr_ab = 143,
  m_seq = 144,
  m_seq_i = 145,
  m_sge = 146,
  m_sge_i = 147,
  m_sgeu = 148,
  m_sgeu_i = 149,
  m_sgt = 150,
  m_sgt_i = 151,
  m_sgtu = 152,
  m_sgtu_i = 153,
  m_sle = 154,
  m_sle_i = 155,
  m_sleu = 156,
  m_sleu_i = 157,
  m_slt_i = 158,
  m_sltu_i = 159,
  m_sne = 160,
  m_sne_i = 161,
  m_sb_ab = 163,
  m_sh_ab = 165,
  m_sw_ab = 167,
  m_swc0_ab = 169,
  m_swc1_ab = 171,
  m_swc2_ab = 173,
  m_swc3_ab = 175,
  m_swl_ab = 177,
  m_swr_ab = 179,
  m_sub_i = 180,
  m_subu_i = 181,
  m_subu_i_2 = 182,  // MIPS16 subu x,k
  m_teq_i = 183,
  m_tge_i = 184,
  m_tgeu_i = 185,
  m_tlt_i = 186,
  m_tltu_i = 187,
  m_tne_i = 188,
  m_trunc_w_d = 189,
  m_trunc_w_s = 190,
  m_uld_ob = 191,
  m_uld_ab = 192,
  m_ulh_ob = 193,
  m_ulh_ab = 194,
  m_ulhu_ob = 195,
  m_ulhu_ab = 196,
  m_ulw_ob = 197,
  m_ulw_ab = 198,
  m_ush_ob = 199,
  m_ush_ab = 200,
  m_usw_ob = 201,
  m_usw_ab = 202,
  m_usd_ob = 203,
  m_usd_ab = 204,
  m_xor_i = 205,
  m_cop0 = 206,
  m_cop1 = 207,
  m_cop2 = 208,
  m_cop3 = 209,
};
inline constexpr uint32_t mips_macro_code_limit = 210;  // every code is below this

// The bit field of an operand letter: the value is (word >> shift) & mask.
// Letters that fill no bits (punctuation, z, x, A, I, F, f, L, l) have mask 0.
struct mips_field {
  unsigned shift;
  uint32_t mask;
};

constexpr mips_field mips_operand_field(char letter) {
  switch (letter) {
    case 'b': case 's': case 'r': case 'v': case 'R':
      return {21, 0x1f};
    case 't': case 'w': case 'E': case 'T': case 'W': case 'k':
      return {16, 0x1f};
    case 'd': case 'G': case 'S': case 'V': case 'h':
      return {11, 0x1f};
    case '<': case '>': case 'D':
      return {6, 0x1f};
    case 'i': case 'j': case 'u': case 'o': case 'p':
      return {0, 0xffff};
    case 'a': return {0, 0x3ffffff};
    case 'c': return {16, 0x3ff};
    case 'B': return {6, 0xfffff};
    case 'C': return {0, 0x1ffffff};
    case 'M': return {8, 0x7};
    case 'N': return {18, 0x7};
    case 'P': return {1, 0x1f};
    default: return {0, 0};
  }
}

// MIPS16 letters, in the first (or only) halfword.  The immediates are here too;
// mips16_immed_operands tells how to read them.
constexpr mips_field mips16_operand_field(char letter) {
  switch (letter) {
    case 'x': case 'v': case '>': case ']':
      return {8, 0x7};
    case 'y': case 'w':
      return {5, 0x7};
    case 'z': case '<': case '[':
      return {2, 0x7};
    case 'Z': return {0, 0x7};
    case 'X': return {0, 0x1f};
    case 'Y': return {3, 0x1f};
    case 'a': return {0, 0x3ff};
    case 'e': return {0, 0x7ff};
    case 'l': case 'L': case '6':
      return {5, 0x3f};
    case '4': return {0, 0xf};
    case '5': case 'H': case 'W': case 'D': case 'j': case 'B': case 'E':
      return {0, 0x1f};
    case '8': case 'V': case 'C': case 'U': case 'k': case 'K': case 'p': case 'A':
      return {0, 0xff};
    case 'q': return {0, 0x7ff};
    default: return {0, 0};
  }
}

// How a MIPS16 immediate letter is read, short and extended.
enum mips16_pcrel : uint8_t { mips16_not_pcrel, mips16_pcrel_branch, mips16_pcrel_address };

struct mips16_immed_operand {
  char letter;
  uint8_t short_bits;    // width of the unextended field
  uint8_t shift;         // its position
  uint8_t scale;         // unextended value is the field << scale
  bool short_signed;
  uint8_t extended_bits; // 5, 6, 15 or 16
  bool extended_signed;
  mips16_pcrel pcrel;    // branches count halfwords from the next instruction
};

inline constexpr mips16_immed_operand mips16_immed_operands[] = {
    {'<', 3, 2, 0, false, 5, false, mips16_not_pcrel},
    {'>', 3, 8, 0, false, 5, false, mips16_not_pcrel},
    {'[', 3, 2, 0, false, 6, false, mips16_not_pcrel},
    {']', 3, 8, 0, false, 6, false, mips16_not_pcrel},
    {'4', 4, 0, 0, true, 15, true, mips16_not_pcrel},
    {'5', 5, 0, 0, false, 16, true, mips16_not_pcrel},
    {'H', 5, 0, 1, false, 16, true, mips16_not_pcrel},
    {'W', 5, 0, 2, false, 16, true, mips16_not_pcrel},
    {'D', 5, 0, 3, false, 16, true, mips16_not_pcrel},
    {'j', 5, 0, 0, true, 16, true, mips16_not_pcrel},
    {'8', 8, 0, 0, false, 16, true, mips16_not_pcrel},
    {'V', 8, 0, 2, false, 16, true, mips16_not_pcrel},
    {'C', 8, 0, 3, false, 16, true, mips16_not_pcrel},
    {'U', 8, 0, 0, false, 16, false, mips16_not_pcrel},
    {'k', 8, 0, 0, true, 16, true, mips16_not_pcrel},
    {'K', 8, 0, 3, true, 16, true, mips16_not_pcrel},
    {'p', 8, 0, 0, true, 16, true, mips16_pcrel_branch},
    {'q', 11, 0, 0, true, 16, true, mips16_pcrel_branch},
    {'A', 8, 0, 2, false, 16, true, mips16_pcrel_address},
    {'B', 5, 0, 3, false, 16, true, mips16_pcrel_address},
    {'E', 5, 0, 2, false, 16, true, mips16_pcrel_address},
};

// The row of an immediate letter, or null.
constexpr const mips16_immed_operand *mips16_find_immed(char letter) {
  for (const mips16_immed_operand &op : mips16_immed_operands)
    if (op.letter == letter) return &op;
  return nullptr;
}

// The three-bit MIPS16 register fields name these registers.
inline constexpr int mips16_to_32_reg[8] = {16, 17, 2, 3, 4, 5, 6, 7};

// The tables.  Every user of the MIPS table goes through mips_opcodes and
// mox_mips_num_opcodes, which the instruction-table extension may point at a
// larger copy before the table is first used.
extern const mips_opcode_row mips_builtin_opcodes[];
extern const int mox_mips_num_builtin_opcodes;
extern const mips_opcode_row *mips_opcodes;
extern int mox_mips_num_opcodes;
extern const mips_opcode_row mips16_opcodes[];
extern const int mox_mips16_num_opcodes;

#endif
