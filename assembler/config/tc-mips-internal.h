// Shared between the MIPS back end's instruction half (tc-mips.cpp) and its macro
// expander (tc-mips-macro.cpp): the built instruction, the pending operands of the
// current statement and the emission entry points. Nothing outside config/ includes it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "assembler/as.h"
#include "assembler/expr.h"
#include "assembler/config/tc-mips.h"
#include "objfile/reloc-codes.h"
#include "opcodes/mips.h"

struct frag;
struct fixup;

[[noreturn]] void yomp_abort(const char *file, int line, const char *function);
// An internal-consistency stop naming this source position.
[[noreturn]] inline void mips_internal_error(const char *file = __builtin_FILE(),
                                             int line = __builtin_LINE(),
                                             const char *function = __builtin_FUNCTION()) {
  yomp_abort(file, line, function);
}

struct hash_table;

// One instruction as parsed or built.
struct mips_built_insn {
  uint32_t insn_opcode;             // MIPS16: the halfword, or the jal/jalx pair
  const mips_opcode_row *insn_mo;
  bool use_extend;                  // MIPS16: an extend halfword goes first
  uint32_t extend;                  // its 11 bits
};

// Register numbers that expansions use.
inline constexpr int ZERO = 0;
inline constexpr int AT = 1;
inline constexpr int TREG = 24;
inline constexpr int PIC_CALL_REG = 25;
inline constexpr int GP = 28;
inline constexpr int SP = 29;
inline constexpr int FP = 30;
inline constexpr int RA = 31;

// A relocation code of 230 or more: none (230) or a MIPS16 operand letter (230 + letter).
inline constexpr int reloc_none = MOX_RELOC_UNUSED;

// Pending operands of the statement being assembled.
extern expression imm_expr;
extern expression offset_expr;
extern int imm_reloc;
extern int offset_reloc;
extern bool imm_unmatched_hi;
extern const char *insn_error;

extern hash_table *op_hash;
extern hash_table *mips16_op_hash;

extern int mips16_small, mips16_ext;

// Emission (tc-mips.cpp).
void append_insn(char *place, mips_built_insn *ip, expression *ep, int reloc, bool unmatched_hi);
int reg_needs_delay(int reg);
void mips_emit_delays(bool insns);
void mips_no_prev_insn(int preserve);
void mips16_mark_labels();
void mips16_immed(const char *file, unsigned line, int type, offsetT val, bool warn, bool small,
                  bool ext, uint32_t *insn, bool *use_extend, uint32_t *extend);
// Closes frag_now and opens a new one of the same chain.
void mips_close_frag();

// Relaxation codes of a macro variant frag.
constexpr uint32_t RELAX_ENCODE(uint32_t old_size, uint32_t new_size, int reloc1, int reloc2,
                                bool reloc3, bool warn) {
  return (old_size << 23) | (new_size << 16) | (static_cast<uint32_t>(reloc1 + 64) << 9) |
         (static_cast<uint32_t>(reloc2 + 64) << 2) | (reloc3 ? 2u : 0u) | (warn ? 1u : 0u);
}
constexpr uint32_t RELAX_OLD(uint32_t i) { return (i >> 23) & 0x7f; }
constexpr uint32_t RELAX_NEW(uint32_t i) { return (i >> 16) & 0x7f; }
constexpr int RELAX_RELOC1(uint32_t i) { return static_cast<int>((i >> 9) & 0x7f) - 64; }
constexpr int RELAX_RELOC2(uint32_t i) { return static_cast<int>((i >> 2) & 0x7f) - 64; }
constexpr bool RELAX_RELOC3(uint32_t i) { return (i & 2) != 0; }
constexpr bool RELAX_WARN(uint32_t i) { return (i & 1) != 0; }

// Relaxation codes of a MIPS16 variant frag.
constexpr uint32_t RELAX_MIPS16_ENCODE(int type, bool small, bool ext, bool dslot, bool jal_dslot) {
  return 0x80000000u | (static_cast<uint32_t>(type) & 0xff) | (small ? 0x100u : 0u) |
         (ext ? 0x200u : 0u) | (dslot ? 0x400u : 0u) | (jal_dslot ? 0x800u : 0u);
}
constexpr bool RELAX_MIPS16_P(uint32_t i) { return (i & 0x80000000u) != 0; }
constexpr int RELAX_MIPS16_TYPE(uint32_t i) { return static_cast<int>(i & 0xff); }
constexpr bool RELAX_MIPS16_USER_SMALL(uint32_t i) { return (i & 0x100) != 0; }
constexpr bool RELAX_MIPS16_USER_EXT(uint32_t i) { return (i & 0x200) != 0; }
constexpr bool RELAX_MIPS16_DSLOT(uint32_t i) { return (i & 0x400) != 0; }
constexpr bool RELAX_MIPS16_JAL_DSLOT(uint32_t i) { return (i & 0x800) != 0; }
constexpr bool RELAX_MIPS16_EXTENDED(uint32_t i) { return (i & 0x1000) != 0; }
constexpr uint32_t RELAX_MIPS16_MARK_EXTENDED(uint32_t i) { return i | 0x1000; }
constexpr uint32_t RELAX_MIPS16_CLEAR_EXTENDED(uint32_t i) { return i & ~0x1000u; }
constexpr bool RELAX_MIPS16_LONG_BRANCH(uint32_t i) { return (i & 0x2000) != 0; }
constexpr uint32_t RELAX_MIPS16_MARK_LONG_BRANCH(uint32_t i) { return i | 0x2000; }

// Macro expansion (tc-mips-macro.cpp).
void macro(mips_built_insn *ip);
void mips16_macro(mips_built_insn *ip);
// The symbol must be addressed with a full 32-bit address (not gp-relative).
int nopic_need_relax(symbol_entry *sym, int before_relaxing);
// 64-bit address arithmetic in expansions.
bool mips_addresses_64();

// Operands of macro_build, consumed in format order: registers, shift amounts, codes and
// relocation codes are all plain integers.
using macro_ops = std::initializer_list<int>;
void macro_build(char *place, int *counter, expression *ep, const char *name, const char *fmt,
                 macro_ops ops);
// lui of an expression's high half (HI16_S for a symbol, the rounded high half of a constant).
void macro_build_lui(char *place, int *counter, expression *ep, int regnum);
