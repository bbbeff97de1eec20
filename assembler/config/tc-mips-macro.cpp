// The MIPS back end's macro instructions: every opcode row marked as a macro expands here
// into real instructions through macro_build, with $at as scratch, private noreorder
// blocks where the sequence must not be rearranged, and variant frags whose alternative
// relaxation picks (gp-relative or full address, local or global PIC symbol).
#include <cstring>

#include "assembler/as.h"
#include "assembler/config/tc-mips-internal.h"
#include "assembler/config/tc-mips.h"
#include "assembler/expr.h"
#include "assembler/frags.h"
#include "assembler/hash.h"
#include "assembler/messages.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "assembler/write.h"
#include "objfile/libmox.h"
#include "opcodes/mips.h"

namespace {

// The gp-relative test casts the addend to valueT before comparing, so a negative addend becomes a
// huge number and fails too. The bound stays below 0x8000, so the second word of a pair still fits
// a signed 16-bit offset: 0x7ff3 + 4 = 0x7ff7.
constexpr valueT MAX_GPREL_OFFSET = 0x7ff4;

// Set by expansions that use $at.
bool mips_macro_used_at;

// Decides whether the current settings may use a table row. A row passes through its ISA level or
// through a flag of the selected processor; the 4650 test comes last, because it must also take
// away rows that the ISA level has let in.
bool row_allowed(const mips_opcode_row *r) {
  uint32_t level = r->membership & insn_isa_mask;
  // Levels outside 1 to 4 become 15, above the ISA levels handled here, so such a row can be
  // reached only through its processor flag.
  int isa = level >= 1 && level <= 4 ? static_cast<int>(level) : 15;
  bool ok = isa <= mips_opts.isa || ((r->membership & insn_4650) && mips_4650) ||
            ((r->membership & insn_4010) && mips_4010) ||
            ((r->membership & insn_4100) && mips_4100) ||
            ((r->membership & insn_3900) && mips_3900);
  if (ok && mips_4650 && (r->flags & insn_double_float)) ok = false;
  return ok;
}

// The MIPS16 half of macro_build. It finds the row whose operand string equals fmt, then walks fmt
// letter by letter and puts the values of ops into their fields. The order of ops must therefore
// follow the letters that take a value. A failed lookup is an internal error, since the names and
// formats come from the expansions and not from the user.
void mips16_macro_build(char *place, expression *ep, const char *name, const char *fmt,
                        macro_ops ops) {
  auto *mo = static_cast<const mips_opcode_row *>(hash_find(mips16_op_hash, name));
  if (mo == nullptr) mips_internal_error();
  const mips_opcode_row *end = mips16_opcodes + mox_mips16_num_opcodes;
  // The hash yields the first row of a name and the rows of that name follow it, so the scan moves
  // forward until the format fits. Rows flagged as macros are passed over, as an expansion must
  // end in real instructions.
  while (std::strcmp(fmt, mo->operands) != 0 || mo->flags == insn_macro) {
    ++mo;
    // The bound is tested before the name, so no row behind the table is read.
    if (mo >= end || std::strcmp(mo->name, name) != 0) mips_internal_error();
  }
  mips_built_insn insn{};
  insn.insn_mo = mo;
  insn.insn_opcode = mo->match;
  int r = reloc_none;
  const int *op = ops.begin();
  // Hands out the operands in order. Running out is an internal error, but surplus operands go
  // unnoticed, so a call has to match its format exactly.
  auto next = [&]() -> int {
    if (op == ops.end()) mips_internal_error();
    return *op++;
  };
  for (const char *f = fmt; *f; ++f) {
    int c = *f;
    switch (c) {
      case ',': case '(': case ')':
        break;
      case 'y': case 'w':
        insn.insn_opcode |= static_cast<uint32_t>(next()) << 5;
        break;
      case 'x': case 'v':
        insn.insn_opcode |= static_cast<uint32_t>(next()) << 8;
        break;
      case 'z':
        insn.insn_opcode |= static_cast<uint32_t>(next()) << 2;
        break;
      case 'Z':
        insn.insn_opcode |= static_cast<uint32_t>(next());
        break;
      // These letters stand for operands that need no bits from ops. For example, format "0,x,y"
      // is called with two values, one for x and one for y.
      case '0': case 'S': case 'P': case 'R':
        break;
      case 'X':
        insn.insn_opcode |= static_cast<uint32_t>(next());
        break;
      // The five-bit register number is stored rotated: its low three bits land in bits 5 to 7 and
      // its high two bits in bits 3 and 4. Register 29 (binary 11101) gives ((5 << 2) | 3) << 3 =
      // 0xb8.
      case 'Y': {
        uint32_t regno = static_cast<uint32_t>(next());
        insn.insn_opcode |= (((regno & 7) << 2) | (regno >> 3)) << 3;
        break;
      }
      case '<': case '>': case '4': case '5': case 'H': case 'W': case 'D': case 'j':
      case '8': case 'V': case 'C': case 'U': case 'k': case 'K': case 'p': case 'q': {
        if (ep == nullptr) mips_internal_error();
        // A constant is encoded on the spot, with mips16_immed also filling the extend fields when
        // it needs them. Clearing ep afterwards keeps append_insn from receiving an expression
        // that is already used up.
        if (ep->X_op == O_constant) {
          mips16_immed(nullptr, 0, c, ep->X_add_number, false, false, false, &insn.insn_opcode,
                       &insn.use_extend, &insn.extend);
          ep = nullptr;
          r = reloc_none;
        } else {
          // The value is not known yet, so the format letter itself is carried in the relocation
          // number. Whoever resolves it can then tell which kind of immediate field to fill.
          r = reloc_none + c;
        }
        break;
      }
      case '6':
        insn.insn_opcode |= static_cast<uint32_t>(next()) << 5;
        break;
      default:
        mips_internal_error();
    }
  }
  append_insn(place, &insn, ep, r, false);
}

}  // namespace

// Both conditions are needed: an ISA with 64-bit registers and the 64-bit setting. The names of
// the address instructions (ld, daddu, daddiu) hang on this answer.
bool mips_addresses_64() {
  return mips_opts.isa >= 3 && mips_64 != 0;
}

// Builds one real instruction of an expansion. With place null the instruction is appended and
// counted; with place set it is written into the space of a variant frag, where it is an
// alternative to code already counted and so leaves counter alone. The letters i, j, o and u take
// a relocation code from ops, p and a take their value from ep, and the register letters take a
// number from ops.
void macro_build(char *place, int *counter, expression *ep, const char *name, const char *fmt,
                 macro_ops ops) {
  // The second instruction of an expansion is what .set nomacro warns about.
  if (mips_opts.warn_about_macros && place == nullptr && *counter == 1)
    yomp_warn("Macro instruction expanded into multiple instructions");
  // Counted after the warning test, so counter is 1 there exactly when the second appended
  // instruction is about to be built. That gives one warning for an expansion, however long it is.
  if (place == nullptr) ++*counter;
  if (mips_opts.mips16) {
    mips16_macro_build(place, ep, name, fmt, ops);
    return;
  }
  auto *first = static_cast<const mips_opcode_row *>(hash_find(op_hash, name));
  if (first == nullptr) mips_internal_error();
  const mips_opcode_row *end = mips_opcodes + mox_mips_num_opcodes;
  const mips_opcode_row *mo = nullptr;
  const mips_opcode_row *any = nullptr;
  for (const mips_opcode_row *r = first; r < end && std::strcmp(r->name, name) == 0; ++r) {
    // A macro row may share the name and format with a real one. Taking it would put a macro
    // number into the output where an opcode belongs.
    if (std::strcmp(fmt, r->operands) != 0 || r->flags == insn_macro) continue;
    // The first row that fits in form is remembered even if the ISA forbids it. It serves as the
    // fallback below when no permitted row turns up.
    if (any == nullptr) any = r;
    if (row_allowed(r)) {
      mo = r;
      break;
    }
  }
  if (mo == nullptr) {
    // An expansion that needs an instruction the ISA lacks (the traps of --trap at ISA 1,
    // already reported): the instruction is still built, and with no error counted yet
    // the statement gets one, so no object carries it.
    if (any == nullptr) mips_internal_error();
    if (had_errors() == 0) yomp_bad("opcode not supported on this processor");
    mo = any;
  }
  mips_built_insn insn{};
  insn.insn_mo = mo;
  insn.insn_opcode = mo->match;
  int r = reloc_none;
  const int *op = ops.begin();
  auto next = [&]() -> int {
    if (op == ops.end()) mips_internal_error();
    return *op++;
  };
  for (const char *f = fmt; *f; ++f) {
    switch (*f) {
      case ',': case '(': case ')': case 'z':
        break;
      // The values are shifted in without a mask, so a register number must be 0 to 31. A 32 would
      // set bit 21, in the neighbouring field, which is why expansions that use treg + 1 check
      // treg first.
      case 't': case 'w': case 'E': case 'c': case 'T': case 'W':
        insn.insn_opcode |= static_cast<uint32_t>(next()) << 16;
        break;
      case 'd': case 'G': case 'S': case 'V':
        insn.insn_opcode |= static_cast<uint32_t>(next()) << 11;
        break;
      // The shift field holds five bits. 64-bit shifts of 32 or more need the separate "32"
      // instructions, a choice shift64 makes before it comes here.
      case '<': case 'B': case 'D':
        insn.insn_opcode |= static_cast<uint32_t>(next()) << 6;
        break;
      case 'C':
        insn.insn_opcode |= static_cast<uint32_t>(next());
        break;
      case 'b': case 's': case 'r': case 'v':
        insn.insn_opcode |= static_cast<uint32_t>(next()) << 21;
        break;
      // Only relocations that describe a low 16-bit half, a gp offset or a GOT slot are accepted.
      // The pc-relative low half also requires a symbol difference and the text section. A
      // constant stays in ep here and goes on to append_insn together with the relocation code.
      case 'i': case 'j': case 'o':
        r = next();
        if (!(r == MOX_RELOC_GPREL16 || r == MOX_RELOC_MIPS_LITERAL || r == MOX_RELOC_LO16 ||
              r == MOX_RELOC_MIPS_GOT16 || r == MOX_RELOC_MIPS_CALL16 ||
              r == MOX_RELOC_MIPS_GOT_LO16 || r == MOX_RELOC_MIPS_CALL_LO16 ||
              (r == MOX_RELOC_PCREL_LO16 && ep != nullptr && ep->X_op == O_subtract &&
               now_seg == text_section)))
          mips_internal_error();
        break;
      // Takes the plain upper half without rounding, which suits a following ori that zero-extends
      // its operand: 0x12348000 gives 0x1234 here. Use macro_build_lui when the low half will be
      // sign-extended.
      case 'u':
        r = next();
        if (ep != nullptr && ep->X_op == O_constant) {
          insn.insn_opcode |= (static_cast<uint32_t>(ep->X_add_number) >> 16) & 0xffff;
          ep = nullptr;
          r = reloc_none;
        }
        break;
      // A constant is a byte distance from the delay slot, stored in words: 8 becomes 2. With the
      // branch at address 0, the target is 4 + 8 = 12, so the delay slot runs and the one
      // instruction at 8 is skipped. The expansions count their private branches this way.
      case 'p':
        if (ep == nullptr) mips_internal_error();
        if (ep->X_op == O_constant) {
          insn.insn_opcode |= (static_cast<uint32_t>(ep->X_add_number) >> 2) & 0xffff;
          ep = nullptr;
        } else {
          r = MOX_RELOC_16_PCREL_S2;
        }
        break;
      // Even a constant target keeps its expression and gets the jump relocation, so the field is
      // filled when the fixup is applied and not here.
      case 'a':
        if (ep == nullptr) mips_internal_error();
        r = MOX_RELOC_MIPS_JMP;
        break;
      default:
        mips_internal_error();
    }
  }
  // Without a relocation the expression has been encoded already or is not wanted by the format,
  // so it must not reach append_insn.
  if (r == reloc_none) ep = nullptr;
  append_insn(place, &insn, ep, r, false);
}

// Builds the lui of an address whose low half follows in an instruction that sign-extends it, such
// as addiu or a load. The upper half is rounded to make up for that: 0x12348000 gives 0x1235, and
// 0x12350000 - 0x8000 is the wanted value again. Warnings and counting follow macro_build.
void macro_build_lui(char *place, int *counter, expression *ep, int regnum) {
  expression high_expr = *ep;
  // Inside a variant frag the instruction holds just the number. The symbol was given to frag_var,
  // and the relocation is made once the alternative has been chosen.
  if (place != nullptr) {
    high_expr.X_op = O_constant;
    high_expr.X_add_number = ep->X_add_number;
  }
  int r = reloc_none;
  if (high_expr.X_op == O_constant) {
    // Adding 0x8000 carries into the upper half exactly when bit 15 is set. The arithmetic is
    // unsigned, so a value near the top wraps: 0xffff8000 gives 0, and the sign-extended low half
    // alone yields the value.
    uint32_t v = static_cast<uint32_t>(high_expr.X_add_number);
    high_expr.X_add_number = static_cast<offsetT>(((v + 0x8000) >> 16) & 0xffff);
  } else {
    // An absolute high half of a symbol makes sense only outside PIC. _gp_disp is the exception,
    // the name used to compute gp itself.
    if (!(ep->X_op == O_symbol &&
          (mips_pic == NO_PIC || std::strcmp(S_GET_NAME(ep->X_add_symbol), "_gp_disp") == 0)))
      mips_internal_error();
    r = MOX_RELOC_HI16_S;
  }
  if (mips_opts.warn_about_macros && place == nullptr && *counter == 1)
    yomp_warn("Macro instruction expanded into multiple instructions");
  if (place == nullptr) ++*counter;
  // The first lui row is taken without comparing formats, and the register and upper half are put
  // in by hand.
  auto *mo = static_cast<const mips_opcode_row *>(hash_find(op_hash, "lui"));
  if (mo == nullptr) mips_internal_error();
  mips_built_insn insn{};
  insn.insn_mo = mo;
  insn.insn_opcode = mo->match | (static_cast<uint32_t>(regnum) << 16);
  if (r == reloc_none) {
    insn.insn_opcode |= static_cast<uint32_t>(high_expr.X_add_number) & 0xffff;
    append_insn(place, &insn, nullptr, reloc_none, false);
  } else {
    append_insn(place, &insn, &high_expr, r, false);
  }
}

namespace {

// Clears the whole expression before setting it. Leftovers would matter: load_register reads
// X_unsigned, and a stale symbol could end up in a frag or a fixup.
void set_constant(expression *e, offsetT v) {
  *e = expression{};
  e->X_op = O_constant;
  e->X_add_number = v;
}

// A private .set noreorder block inside one expansion.
void mips_noreorder_begin() {
  // Runs before the count goes up, so it still works under the reorder setting of the surrounding
  // code.
  mips_emit_delays(true);
  // A count, not a flag: the user may already have noreorder in force, and the block must leave
  // that setting as it found it.
  ++mips_opts.noreorder;
  mips_any_noreorder = 1;
}
// Must be reached on every path that passed mips_noreorder_begin, or the rest of the source would
// be assembled as noreorder. Cases that can give up early do so before the block starts.
void mips_noreorder_end() { --mips_opts.noreorder; }

// Declared ahead because the two loaders call each other. The recursion ends quickly:
// load_register_64 passes the upper half as an O_constant with dbl false, which load_register
// handles without coming back.
void load_register_64(int *counter, int reg, uint32_t hi, uint32_t lo);

// reg := the constant in ep.
void load_register(int *counter, int reg, expression *ep, bool dbl) {
  // Tries the shortest form first: addiu for a signed 16-bit value, ori for an unsigned one, lui
  // with ori for 32 bits, and load_register_64 for the rest. So -1 takes one addiu, 0xffff one
  // ori, and 0x12345678 becomes lui 0x1234 and ori 0x5678. The value is built in reg itself, so
  // $at is touched only if the caller passes it. Anything but O_constant or O_big is an internal
  // error.
  expression e{};
  if (ep->X_op != O_big) {
    if (ep->X_op != O_constant) mips_internal_error();
    offsetT v = ep->X_add_number;
    // Marks an unsigned constant with its top bit set, such as 0xffffffff. In a 64-bit load its
    // upper half must be zero, which the sign-extending addiu and lui cannot give.
    bool unsigned_negative = ep->X_unsigned && v < 0;
    if (v >= -0x8000 && v < 0x8000 && !(dbl && unsigned_negative)) {
      macro_build(nullptr, counter, ep, "addiu", "t,r,j", {reg, ZERO, MOX_RELOC_LO16});
      return;
    }
    // The cast turns negative values into large ones, so only 0 to 0xffff pass. With the signed
    // range gone above, this branch gets 0x8000 to 0xffff, which ori zero-extends correctly.
    if (static_cast<valueT>(v) < 0x10000) {
      macro_build(nullptr, counter, ep, "ori", "t,r,i", {reg, ZERO, MOX_RELOC_LO16});
      return;
    }
    // lui sign-extends its result on 64-bit registers. That is right for each 32-bit value except
    // an unsigned one with the top bit set in a 64-bit load, which goes to load_register_64 with a
    // zero upper half.
    if (!(dbl && unsigned_negative && mips_opts.isa >= 3)) {
      valueT uv = static_cast<valueT>(v);
      set_constant(&e, static_cast<offsetT>(uv & 0xffff0000u));
      macro_build(nullptr, counter, &e, "lui", "t,u", {reg, MOX_RELOC_HI16});
      // lui leaves the low half zero, so a constant such as 0x10000 needs no ori.
      if ((uv & 0xffff) != 0) {
        set_constant(&e, static_cast<offsetT>(uv & 0xffff));
        macro_build(nullptr, counter, &e, "ori", "t,r,i", {reg, reg, MOX_RELOC_LO16});
      }
      return;
    }
    load_register_64(counter, reg, 0, static_cast<uint32_t>(v));
    return;
  }
  // From here on the value is an O_big, held in generic_bignum as 16-bit pieces with the lowest
  // first, and X_add_number is the number of pieces. Both error paths still emit one instruction
  // so that the expansion can go on.
  if (mips_opts.isa < 3) {
    yomp_bad("Number larger than 32 bits");
    set_constant(&e, static_cast<offsetT>(generic_bignum[0] | (uint32_t{generic_bignum[1]} << 16)));
    macro_build(nullptr, counter, &e, "addiu", "t,r,j", {reg, ZERO, MOX_RELOC_LO16});
    return;
  }
  if (ep->X_add_number > 4) {
    yomp_bad("Number larger than 64 bits");
    set_constant(&e, 0);
    macro_build(nullptr, counter, &e, "addiu", "t,r,j", {reg, ZERO, MOX_RELOC_LO16});
    return;
  }
  // Pieces above the count are not read, since they need not belong to this number. With three
  // pieces hi is generic_bignum[2] alone, and with two or fewer it is zero.
  uint32_t lo = generic_bignum[0] | (uint32_t{generic_bignum[1]} << 16);
  uint32_t hi = ep->X_add_number > 2 ? generic_bignum[2] : 0;
  if (ep->X_add_number > 3) hi |= uint32_t{generic_bignum[3]} << 16;
  load_register_64(counter, reg, hi, lo);
}

// Chooses between the two encodings of a 64-bit shift, as the field holds only 0 to 31. An amount
// of 40 uses the big form with 8, an amount of 16 the small form as it is. The amount must lie in
// 0 to 63.
void shift64(int *counter, const char *small, const char *big, int reg, int src, int amount) {
  if (amount >= 32)
    macro_build(nullptr, counter, nullptr, big, "d,w,<", {reg, src, amount - 32});
  else
    macro_build(nullptr, counter, nullptr, small, "d,w,<", {reg, src, amount});
}

// Loads hi:lo into a 64-bit register. Patterns that need only one to three instructions are tried
// first: sign-extended values, a 16-bit number shifted left, and one run of ones. Otherwise the
// upper half is loaded and lo is shifted in 16 bits at a time. With both halves zero nothing is
// emitted; load_register handles a constant zero with addiu before it gets here.
void load_register_64(int *counter, int reg, uint32_t hi, uint32_t lo) {
  expression e{};
  // The register that holds what has been built so far, or 0 while nothing has. As 0 is also
  // register $0, it can serve directly as the source of the first ori.
  int freg = 0;
  if (hi == 0) {
    // no first register
  } else if (hi == 0xffffffffu && (lo & 0xffff8000u) == 0xffff8000u) {
    // All upper bits are copies of bit 15, so the sign extension of addiu supplies them.
    set_constant(&e, static_cast<offsetT>(lo));
    macro_build(nullptr, counter, &e, "addiu", "t,r,j", {reg, ZERO, MOX_RELOC_LO16});
    return;
  } else if (hi == 0xffffffffu && (lo & 0x80000000u)) {
    // Bits 32 to 63 copy bit 31, which lui provides by itself: 0xffffffff80000000 is a lui of
    // 0x8000 and nothing more.
    set_constant(&e, static_cast<offsetT>(lo));
    macro_build(nullptr, counter, &e, "lui", "t,u", {reg, MOX_RELOC_HI16});
    if ((lo & 0xffff) != 0) {
      set_constant(&e, static_cast<offsetT>(lo & 0xffff));
      macro_build(nullptr, counter, &e, "ori", "t,r,i", {reg, reg, MOX_RELOC_LO16});
    }
    return;
  } else {
    uint64_t value = (uint64_t{hi} << 32) | lo;
    // Looks for a 16-bit number shifted left without losing bits. A shift of 16 or less would
    // leave hi zero, which is handled elsewhere, and one above 48 would already have matched at
    // 48. For 0x100000000 the first hit is shift 17 with q = 0x8000, giving an ori and a dsll by
    // 17.
    for (int shift = 17; shift <= 48; ++shift) {
      uint64_t q = value >> shift;
      if (q < 0x10000 && (q << shift) == value) {
        set_constant(&e, static_cast<offsetT>(q));
        macro_build(nullptr, counter, &e, "ori", "t,r,i", {reg, ZERO, MOX_RELOC_LO16});
        shift64(counter, "dsll", "dsll32", reg, reg, shift);
        return;
      }
    }
    // Counts the zero bits below the lowest one. The loop ends because hi is not zero on this
    // path.
    int bit = 0;
    while (((value >> bit) & 1) == 0) ++bit;
    uint64_t shifted = value >> bit;
    int z = 0;
    while (z < 32 && ((hi >> (31 - z)) & 1) == 0) ++z;
    // Adding 1 to a number made only of low ones clears them all, so the test finds a single run
    // of ones. For 0x0000ffffffff0000, bit is 16 and z is 16: load -1, shift left by 32, then
    // right by 16. A run that reaches bit 63 has z = 0 and is left to the general way.
    if ((shifted & (shifted + 1)) == 0 && z > 0) {
      set_constant(&e, -1);
      macro_build(nullptr, counter, &e, "addiu", "t,r,j", {reg, ZERO, MOX_RELOC_LO16});
      // When the run starts at bit 0, the right shift alone clears the z upper bits, so the left
      // shift is dropped.
      if (bit != 0) shift64(counter, "dsll", "dsll32", reg, reg, bit + z);
      shift64(counter, "dsrl", "dsrl32", reg, reg, z);
      return;
    }
    // The upper half is loaded like any 32-bit number. Sign bits above it do no harm, as the
    // shifts below move it up by 32 in all and push them out.
    set_constant(&e, static_cast<offsetT>(hi));
    load_register(counter, reg, &e, false);
    freg = reg;
  }
  // Bits 16 to 31 are zero, so one shift by 32 replaces two shifts by 16 with an ori between them.
  // With nothing loaded yet there is nothing to shift.
  if ((lo & 0xffff0000u) == 0) {
    if (freg != 0) {
      macro_build(nullptr, counter, nullptr, "dsll32", "d,w,<", {reg, freg, 0});
      freg = reg;
    }
  } else {
    // lui of 0xffff gives 0xffffffffffff0000 after sign extension, and the right shift by 32
    // leaves 0xffffffff: two instructions instead of three.
    if (freg == 0 && lo == 0xffffffffu) {
      set_constant(&e, static_cast<offsetT>(lo));
      macro_build(nullptr, counter, &e, "lui", "t,u", {reg, MOX_RELOC_HI16});
      macro_build(nullptr, counter, nullptr, "dsrl32", "d,w,<", {reg, reg, 0});
      return;
    }
    // The longest path. For 0x123456789abcdef0 the register already holds 0x12345678; then come
    // dsll 16, ori 0x9abc, dsll 16 and, further down, ori 0xdef0.
    if (freg != 0) {
      macro_build(nullptr, counter, nullptr, "dsll", "d,w,<", {reg, freg, 16});
      freg = reg;
    }
    set_constant(&e, static_cast<offsetT>(lo >> 16));
    // With hi zero, freg is still 0 and the ori starts from $0. For 0x80000000 that gives ori
    // 0x8000 and dsll 16, with the upper half left zero.
    macro_build(nullptr, counter, &e, "ori", "t,r,i", {reg, freg, MOX_RELOC_LO16});
    macro_build(nullptr, counter, nullptr, "dsll", "d,w,<", {reg, reg, 16});
    freg = reg;
  }
  if ((lo & 0xffff) != 0) {
    set_constant(&e, static_cast<offsetT>(lo & 0xffff));
    macro_build(nullptr, counter, &e, "ori", "t,r,i", {reg, freg, MOX_RELOC_LO16});
  }
}

// This helper and the next two keep the width of address arithmetic in one place. Sequences that
// mix them stay consistent, since all three ask mips_addresses_64.
const char *addiu_name() { return mips_addresses_64() ? "daddiu" : "addiu"; }
const char *addu_name() { return mips_addresses_64() ? "daddu" : "addu"; }
const char *load_word_name() { return mips_addresses_64() ? "ld" : "lw"; }

// reg := the address in ep.
void load_address(int *counter, int reg, expression *ep) {
  // Three ways, by PIC model: gp-relative or lui with addiu outside PIC, a GOT load for SVR4, and
  // gp-relative alone for embedded PIC. A complex expression is reported and then treated as its
  // plain number, so the callers need no error path.
  if (ep->X_op != O_constant && ep->X_op != O_symbol) {
    yomp_bad("expression too complex");
    ep->X_op = O_constant;
  }
  if (ep->X_op == O_constant) {
    load_register(counter, reg, ep, false);
    return;
  }
  if (mips_pic == NO_PIC) {
    char *p = nullptr;
    // Only a small nonnegative addend on a symbol that may lie in the gp area gets the short form.
    // When that is ruled out already, the long form is emitted as ordinary code without a variant.
    if (static_cast<valueT>(ep->X_add_number) < MAX_GPREL_OFFSET &&
        !nopic_need_relax(ep->X_add_symbol, 1)) {
      // The short form and the space for its alternative must share one frag, because the offsets
      // in RELAX_ENCODE are counted from the variant part. Here they take 4 + 8 bytes.
      frag_grow(20);
      macro_build(nullptr, counter, ep, addiu_name(), "t,r,j", {reg, GP, MOX_RELOC_GPREL16});
      // The first two numbers are the sizes of the two alternatives: 4 bytes for the gp-relative
      // addiu, 8 for lui and addiu. The choice waits for relaxation, since the symbol may still be
      // defined further down in the source.
      p = frag_var(rs_machine_dependent, 8, 0,
                   RELAX_ENCODE(4, 8, 0, 4, false, mips_opts.warn_about_macros != 0),
                   ep->X_add_symbol, 0, nullptr);
    }
    // p is null when there is no variant, and then both instructions are appended normally.
    // Otherwise they are written into the reserved 8 bytes, which is why p must move on by 4 for
    // each.
    macro_build_lui(p, counter, ep, reg);
    if (p != nullptr) p += 4;
    macro_build(p, counter, ep, addiu_name(), "t,r,j", {reg, reg, MOX_RELOC_LO16});
  } else if (mips_pic == SVR4_PIC) {
    // The GOT load must name the symbol without its addend, so the addend is taken off here and
    // added by an instruction of its own at the end.
    expression ex = *ep;
    offsetT n = ex.X_add_number;
    ex.X_add_number = 0;
    frag_grow(12);
    macro_build(nullptr, counter, &ex, load_word_name(), "t,o(b)", {reg, MOX_RELOC_MIPS_GOT16, GP});
    // Fills the delay of the load before the register is used. It also fixes the distance: the GOT
    // load lies 8 bytes before the variant part, the -8 in RELAX_ENCODE.
    macro_build(nullptr, counter, nullptr, "nop", "", {});
    char *p = frag_var(rs_machine_dependent, 4, 0,
                       RELAX_ENCODE(0, 4, -8, 0, false, mips_opts.warn_about_macros != 0),
                       ex.X_add_symbol, 0, nullptr);
    // This addiu exists only in the alternative. It adds the low half for a symbol whose GOT entry
    // does not hold the complete address.
    macro_build(p, counter, &ex, addiu_name(), "t,r,j", {reg, reg, MOX_RELOC_LO16});
    if (n != 0) {
      if (n < -0x8000 || n >= 0x8000) yomp_bad("PIC code offset overflow (max 16 signed bits)");
      expression e{};
      set_constant(&e, n);
      macro_build(nullptr, counter, &e, addiu_name(), "t,r,j", {reg, reg, MOX_RELOC_LO16});
    }
  } else {
    macro_build(nullptr, counter, ep, addiu_name(), "t,r,j", {reg, GP, MOX_RELOC_GPREL16});
  }
}

// $at := (reg < imm_expr).
void set_at(int *counter, int reg, bool unsignedp) {
  // The short form takes a signed 16-bit number for both comparisons, because sltiu sign-extends
  // its immediate as well. Otherwise $at holds the constant first and is then overwritten by the
  // result. Callers branch on $at: not zero means less, zero means not less.
  if (imm_expr.X_op == O_constant && imm_expr.X_add_number >= -0x8000 &&
      imm_expr.X_add_number < 0x8000) {
    macro_build(nullptr, counter, &imm_expr, unsignedp ? "sltiu" : "slti", "t,r,j",
                {AT, reg, MOX_RELOC_LO16});
  } else {
    load_register(counter, AT, &imm_expr, false);
    macro_build(nullptr, counter, nullptr, unsignedp ? "sltu" : "slt", "d,v,t", {AT, reg, AT});
  }
}

// A plain b serves the likely forms too: a likely branch that is taken runs its delay slot just as
// b does.
void always_true(int *counter, const char *name) {
  yomp_warn("Branch %s is always true", name);
  macro_build(nullptr, counter, &offset_expr, "b", "p", {});
}

// A plain branch that is not taken still runs the instruction after it, so a nop can stand in for
// it. A likely branch must cancel its delay slot when not taken, so bnel $0,$0 is emitted: it is
// never taken and cancels the slot.
void always_false(int *counter, const char *name, bool likely) {
  if (!likely) {
    yomp_warn("Branch %s is always false (nop)", name);
    macro_build(nullptr, counter, nullptr, "nop", "", {});
  } else {
    yomp_warn("Branch likely %s is always false", name);
    macro_build(nullptr, counter, &offset_expr, "bnel", "s,t,p", {ZERO, ZERO});
  }
}

// The branch of a likely macro uses the likely form.
const char *br(const char *name, bool likely) {
  // Names without a likely form in this list come back unchanged.
  if (!likely) return name;
  if (std::strcmp(name, "beq") == 0) return "beql";
  if (std::strcmp(name, "bne") == 0) return "bnel";
  if (std::strcmp(name, "bgez") == 0) return "bgezl";
  if (std::strcmp(name, "bgtz") == 0) return "bgtzl";
  if (std::strcmp(name, "blez") == 0) return "blezl";
  if (std::strcmp(name, "bltz") == 0) return "bltzl";
  return name;
}

// This and branch_s take their target from the global offset_expr, so an expansion must not change
// it before its final branch.
void branch_s_t(int *counter, const char *b, int s, int t) {
  macro_build(nullptr, counter, &offset_expr, b, "s,t,p", {s, t});
}
void branch_s(int *counter, const char *b, int s) {
  macro_build(nullptr, counter, &offset_expr, b, "s,p", {s});
}

// Loads and stores with an address operand: the common sequence.
void ld_st(int *counter, const char *s, const char *fmt, int treg, int breg, int tempreg) {
  // s and fmt name the real access, and tempreg is where the address is built. It may equal treg
  // only if the access neither needs the old value of treg nor uses it as base; macro chooses it.
  // The low half of the address goes into the offset of the access itself, which saves an addiu.
  // The one expression accepted beside a constant or symbol is a symbol difference in embedded PIC
  // with a base register.
  if (offset_expr.X_op != O_constant && offset_expr.X_op != O_symbol) {
    if (mips_pic == EMBEDDED_PIC && offset_expr.X_op == O_subtract && now_seg == text_section &&
        offset_expr.X_op_symbol != nullptr &&
        S_GET_SEGMENT(offset_expr.X_op_symbol) == text_section && breg != 0 &&
        offset_expr.X_add_number == 0) {
      // A difference is no symbol for macro_build_lui: its high half is pc-relative.
      macro_build(nullptr, counter, &offset_expr, "lui", "t,u", {tempreg, MOX_RELOC_PCREL_HI16_S});
      macro_build(nullptr, counter, nullptr, "addu", "d,v,t", {tempreg, tempreg, breg});
      macro_build(nullptr, counter, &offset_expr, s, fmt, {treg, MOX_RELOC_PCREL_LO16, tempreg});
      return;
    }
    yomp_bad("expression too complex");
    offset_expr.X_op = O_constant;
  }
  if (mips_pic == NO_PIC || offset_expr.X_op == O_constant) {
    // nopic_need_relax answers 0 for a null symbol, so the O_symbol test is what keeps a plain
    // constant out of the gp-relative form.
    bool gp = static_cast<valueT>(offset_expr.X_add_number) < MAX_GPREL_OFFSET &&
              !nopic_need_relax(offset_expr.X_add_symbol, 1) && offset_expr.X_op == O_symbol;
    // The long alternative may write $at where the short one does not. Whether to warn is known
    // only once relaxation has chosen, so the wish is stored in the frag.
    bool warn = mips_opts.warn_about_macros || (tempreg == AT && mips_opts.noat);
    char *p = nullptr;
    if (breg == 0) {
      if (gp) {
        frag_grow(20);
        macro_build(nullptr, counter, &offset_expr, s, fmt, {treg, MOX_RELOC_GPREL16, GP});
        p = frag_var(rs_machine_dependent, 8, 0, RELAX_ENCODE(4, 8, 0, 4, false, warn),
                     offset_expr.X_add_symbol, 0, nullptr);
      }
      macro_build_lui(p, counter, &offset_expr, tempreg);
      if (p != nullptr) p += 4;
      macro_build(p, counter, &offset_expr, s, fmt, {treg, MOX_RELOC_LO16, tempreg});
    } else {
      if (gp) {
        frag_grow(28);
        // With a base register the short form needs two instructions: the access has room for one
        // base only, so breg and gp are added first. The sizes are then 8 and 12 bytes.
        macro_build(nullptr, counter, nullptr, addu_name(), "d,v,t", {tempreg, breg, GP});
        macro_build(nullptr, counter, &offset_expr, s, fmt, {treg, MOX_RELOC_GPREL16, tempreg});
        p = frag_var(rs_machine_dependent, 12, 0, RELAX_ENCODE(8, 12, 0, 8, false, warn),
                     offset_expr.X_add_symbol, 0, nullptr);
      }
      macro_build_lui(p, counter, &offset_expr, tempreg);
      if (p != nullptr) p += 4;
      // The base is added between the two halves, so the low half can still sit in the access.
      macro_build(p, counter, nullptr, addu_name(), "d,v,t", {tempreg, tempreg, breg});
      if (p != nullptr) p += 4;
      macro_build(p, counter, &offset_expr, s, fmt, {treg, MOX_RELOC_LO16, tempreg});
    }
  } else if (mips_pic == SVR4_PIC) {
    // The addend leaves the symbol here and returns as the offset of the final access, so it has
    // to fit 16 signed bits.
    offsetT n = offset_expr.X_add_number;
    offset_expr.X_add_number = 0;
    if (n < -0x8000 || n >= 0x8000) yomp_bad("PIC code offset overflow (max 16 signed bits)");
    frag_grow(20);
    macro_build(nullptr, counter, &offset_expr, load_word_name(), "t,o(b)",
                {tempreg, MOX_RELOC_MIPS_GOT16, GP});
    macro_build(nullptr, counter, nullptr, "nop", "", {});
    // Only the addiu for the low half is optional: 0 bytes without it, 4 with it. The GOT load
    // that changes its meaning with the choice lies 8 bytes back.
    char *p = frag_var(rs_machine_dependent, 4, 0, RELAX_ENCODE(0, 4, -8, 0, false, false),
                       offset_expr.X_add_symbol, 0, nullptr);
    macro_build(p, counter, &offset_expr, addiu_name(), "t,r,j", {tempreg, tempreg, MOX_RELOC_LO16});
    if (breg != 0)
      macro_build(nullptr, counter, nullptr, addu_name(), "d,v,t", {tempreg, tempreg, breg});
    expression e{};
    set_constant(&e, n);
    // By now the address of the symbol, plus the base, is complete in tempreg. The access carries
    // only the number n, which is 0 when there was no addend.
    macro_build(nullptr, counter, &e, s, fmt, {treg, MOX_RELOC_LO16, tempreg});
  } else {
    if (breg == 0) {
      macro_build(nullptr, counter, &offset_expr, s, fmt, {treg, MOX_RELOC_GPREL16, GP});
    } else {
      macro_build(nullptr, counter, nullptr, addu_name(), "d,v,t", {tempreg, breg, GP});
      macro_build(nullptr, counter, &offset_expr, s, fmt, {treg, MOX_RELOC_GPREL16, tempreg});
    }
  }
}

// Two word accesses for a doubleword below the ISA that has it (registers r1 at the
// lower address, r2 four bytes above).
void ld_st_pair(int *counter, const char *s, const char *fmt, int r1, int r2, int breg) {
  if (offset_expr.X_op != O_constant && offset_expr.X_op != O_symbol) {
    yomp_bad("expression too complex");
    offset_expr.X_op = O_constant;
  }
  // The GOT form, the full address and the forms with a base all build in $at. The flag is set for
  // each path, and the caller runs done_at itself after this returns.
  mips_macro_used_at = true;
  expression e{};
  if (mips_pic == NO_PIC || offset_expr.X_op == O_constant) {
    bool gp = offset_expr.X_op == O_symbol &&
              static_cast<valueT>(offset_expr.X_add_number) < MAX_GPREL_OFFSET &&
              !nopic_need_relax(offset_expr.X_add_symbol, 1);
    char *p = nullptr;
    if (gp) {
      // Both accesses share one base: gp itself, or $at holding breg + gp.
      int tmp = GP;
      frag_grow(36);
      if (breg != 0) {
        macro_build(nullptr, counter, nullptr, addu_name(), "d,v,t", {AT, breg, GP});
        tmp = AT;
      }
      macro_build(nullptr, counter, &offset_expr, s, fmt, {r1, MOX_RELOC_GPREL16, tmp});
      e = offset_expr;
      e.X_add_number += 4;
      macro_build(nullptr, counter, &e, s, fmt, {r2, MOX_RELOC_GPREL16, tmp});
      bool base = breg != 0;
      // The sizes follow the instruction counts. With a base it is addu and two accesses (12)
      // against lui, addu and two accesses (16); without one it is 8 against 12.
      p = frag_var(rs_machine_dependent, base ? 16 : 12, 0,
                   RELAX_ENCODE(base ? 12 : 8, base ? 16 : 12, 0, base ? 8 : 4, true,
                                mips_opts.noat != 0),
                   offset_expr.X_add_symbol, 0, nullptr);
      // The alternative's instructions carry the number alone.
      offset_expr.X_add_number = offset_expr.X_op == O_symbol ? -4 : offset_expr.X_add_number - 8;
    }
    // Here starts the long form, either inside the variant space or as ordinary code. p moves on
    // by 4 after each instruction, so the order of these calls is the order in memory.
    macro_build_lui(p, counter, &offset_expr, AT);
    if (p != nullptr) p += 4;
    if (breg != 0) {
      macro_build(p, counter, nullptr, addu_name(), "d,v,t", {AT, AT, breg});
      if (p != nullptr) p += 4;
    }
    macro_build(p, counter, &offset_expr, s, fmt, {r1, MOX_RELOC_LO16, AT});
    if (p != nullptr) p += 4;
    e = offset_expr;
    e.X_add_number += 4;
    macro_build(p, counter, &e, s, fmt, {r2, MOX_RELOC_LO16, AT});
  } else if (mips_pic == SVR4_PIC) {
    offsetT n = offset_expr.X_add_number;
    offset_expr.X_add_number = 0;
    // Room for the whole GOT sequence, so the offset back to the GOT load stays inside one frag.
    frag_grow(24);
    macro_build(nullptr, counter, &offset_expr, load_word_name(), "t,o(b)",
                {AT, MOX_RELOC_MIPS_GOT16, GP});
    macro_build(nullptr, counter, nullptr, "nop", "", {});
    char *p = frag_var(rs_machine_dependent, 4, 0, RELAX_ENCODE(0, 4, -8, 0, false, false),
                       offset_expr.X_add_symbol, 0, nullptr);
    macro_build(p, counter, &offset_expr, addiu_name(), "t,r,j", {AT, AT, MOX_RELOC_LO16});
    if (breg != 0) macro_build(nullptr, counter, nullptr, addu_name(), "d,v,t", {AT, AT, breg});
    // The symbol is complete in $at, so the two words differ only in their constant offsets, n and
    // n + 4.
    set_constant(&e, n);
    macro_build(nullptr, counter, &e, s, fmt, {r1, MOX_RELOC_LO16, AT});
    set_constant(&e, n + 4);
    macro_build(nullptr, counter, &e, s, fmt, {r2, MOX_RELOC_LO16, AT});
  } else {
    int tmp = GP;
    if (breg != 0) {
      macro_build(nullptr, counter, nullptr, addu_name(), "d,v,t", {AT, breg, GP});
      tmp = AT;
    }
    macro_build(nullptr, counter, &offset_expr, s, fmt, {r1, MOX_RELOC_GPREL16, tmp});
    e = offset_expr;
    e.X_add_number += 4;
    macro_build(nullptr, counter, &e, s, fmt, {r2, MOX_RELOC_GPREL16, tmp});
  }
  // The two relocations of the pair stay together.
  mips_close_frag();
}

// The address part of the first access of an unaligned macro with an address operand.
void unaligned_address(int *counter, int breg) {
  // Leaves the complete address, base included, in $at. The accesses that follow then need only
  // offsets of 0 to 7, and no range check is required for them.
  load_address(counter, AT, &offset_expr);
  if (breg != 0) macro_build(nullptr, counter, nullptr, addu_name(), "d,v,t", {AT, AT, breg});
}

}  // namespace

// Expands one macro instruction. The register fields come from the opcode as parsed, the macro
// number from the mask of its row, and the immediate and address from the globals imm_expr and
// offset_expr, which several cases change in place. A case that wrote $at breaks out of the switch
// and reaches done_at at the end; a case that did not returns directly. Keep to that when adding
// one, or the .set noat warning is lost or given wrongly.
void macro(mips_built_insn *ip) {
  const int treg = static_cast<int>((ip->insn_opcode >> 16) & 0x1f);
  const int dreg = static_cast<int>((ip->insn_opcode >> 11) & 0x1f);
  const int sreg = static_cast<int>((ip->insn_opcode >> 21) & 0x1f);
  // Base and first source share the same opcode bits, so this is a second name for one value.
  const int breg = sreg;
  const int mask = static_cast<int>(ip->insn_mo->mask);
  const char *name = ip->insn_mo->name;
  int icnt = 0;
  // Starts as 1, the value the set cases use with sltiu and xori. Others overwrite it with branch
  // distances or constants before use.
  expression expr1{};
  set_constant(&expr1, 1);
  mips_macro_used_at = false;
  bool dbl = false;
  bool likely = false;
  const bool be = target_big_endian != 0;

  // Only a warning: the expansion has been emitted by then and is kept.
  auto done_at = [&]() {
    if (mips_opts.noat) yomp_warn("Macro used $at after \".set noat\"");
  };

  switch (mask) {
    case m_dabs:
      dbl = true;
      [[fallthrough]];
    case m_abs: {
      // The branch distance below counts instructions, so nothing may be moved or inserted between
      // them.
      mips_noreorder_begin();
      // From the delay slot at +0, the target at +8 lies just behind the subtraction at +4. A
      // value that is not negative therefore skips it.
      expr1.X_add_number = 8;
      macro_build(nullptr, &icnt, &expr1, "bgez", "s,p", {sreg});
      // The delay slot runs in both cases. It copies the source when the registers differ, and a
      // negative value is then replaced by 0 - sreg.
      if (dreg == sreg)
        macro_build(nullptr, &icnt, nullptr, "nop", "", {});
      else
        macro_build(nullptr, &icnt, nullptr, "move", "d,s", {dreg, sreg});
      // sub and dsub trap on overflow, so the most negative number raises an exception here rather
      // than passing through unchanged.
      macro_build(nullptr, &icnt, nullptr, dbl ? "dsub" : "sub", "d,v,t", {dreg, 0, sreg});
      mips_noreorder_end();
      return;
    }

    // The immediate form serves -0x8000 to 0x7fff. Beyond that the constant goes through $at:
    // adding 0x12345 costs lui, ori and the register add. The target of this group is in the treg
    // field, that of the subtractions below in dreg.
    case m_add_i: case m_addu_i: case m_dadd_i: case m_daddu_i: {
      const char *imm_name = mask == m_add_i ? "addi" : mask == m_addu_i ? "addiu" : mask == m_dadd_i ? "daddi" : "daddiu";
      const char *reg_name = mask == m_add_i ? "add" : mask == m_addu_i ? "addu" : mask == m_dadd_i ? "dadd" : "daddu";
      dbl = mask == m_dadd_i || mask == m_daddu_i;
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number >= -0x8000 &&
          imm_expr.X_add_number < 0x8000) {
        macro_build(nullptr, &icnt, &imm_expr, imm_name, "t,r,j", {treg, sreg, MOX_RELOC_LO16});
        return;
      }
      load_register(&icnt, AT, &imm_expr, dbl);
      macro_build(nullptr, &icnt, nullptr, reg_name, "d,v,t", {treg, sreg, AT});
      break;
    }

    case m_sub_i: case m_subu_i: case m_dsub_i: case m_dsubu_i: {
      const char *imm_name = mask == m_sub_i ? "addi" : mask == m_subu_i ? "addiu" : mask == m_dsub_i ? "daddi" : "daddiu";
      const char *reg_name = mask == m_sub_i ? "sub" : mask == m_subu_i ? "subu" : mask == m_dsub_i ? "dsub" : "dsubu";
      dbl = mask == m_dsub_i || mask == m_dsubu_i;
      // There is no subtract immediate, so the negated number is added. The range is the mirror
      // image of the one for adding: 0x8000 is allowed, as -0x8000 fits, while -0x8000 is not, as
      // 0x8000 would not fit.
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number > -0x8000 &&
          imm_expr.X_add_number <= 0x8000) {
        imm_expr.X_add_number = -imm_expr.X_add_number;
        macro_build(nullptr, &icnt, &imm_expr, imm_name, "t,r,j", {dreg, sreg, MOX_RELOC_LO16});
        return;
      }
      load_register(&icnt, AT, &imm_expr, dbl);
      macro_build(nullptr, &icnt, nullptr, reg_name, "d,v,t", {dreg, sreg, AT});
      break;
    }

    case m_and_i: case m_or_i: case m_nor_i: case m_xor_i: {
      const char *imm_name = mask == m_and_i ? "andi" : mask == m_xor_i ? "xori" : "ori";
      const char *reg_name = mask == m_and_i ? "and" : mask == m_or_i ? "or" : mask == m_nor_i ? "nor" : "xor";
      // The logical immediates are zero-extended, so the range is 0 to 0xffff. A negative mask
      // such as -4 must go through $at.
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number >= 0 &&
          imm_expr.X_add_number < 0x10000) {
        macro_build(nullptr, &icnt, &imm_expr, imm_name, "t,r,i", {treg, sreg, MOX_RELOC_LO16});
        // nor has no immediate form: ori collects the bits, and nor with $0 inverts the result.
        if (mask == m_nor_i) macro_build(nullptr, &icnt, nullptr, "nor", "d,v,t", {treg, treg, 0});
        return;
      }
      load_register(&icnt, AT, &imm_expr, false);
      macro_build(nullptr, &icnt, nullptr, reg_name, "d,v,t", {treg, sreg, AT});
      break;
    }

    case m_beq_i: case m_beql_i: case m_bne_i: case m_bnel_i: {
      const char *s = mask == m_beq_i ? "beq" : mask == m_beql_i ? "beql" : mask == m_bne_i ? "bne" : "bnel";
      // Comparing with zero uses $0 and leaves $at alone.
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 0) {
        branch_s_t(&icnt, s, sreg, 0);
        return;
      }
      load_register(&icnt, AT, &imm_expr, false);
      branch_s_t(&icnt, s, sreg, AT);
      break;
    }

    // The signed register comparisons reduce to one slt into $at and a test of $at. At or above is
    // the inverse of less, so it branches when $at is zero. An operand that is $0 needs no slt,
    // since there are branches that compare with zero.
    case m_bgel: likely = true; [[fallthrough]];
    case m_bge:
      if (treg == 0) { branch_s(&icnt, br("bgez", likely), sreg); return; }
      // With $0 on the left the relation turns round: 0 >= t is the same as t <= 0.
      if (sreg == 0) { branch_s(&icnt, br("blez", likely), treg); return; }
      macro_build(nullptr, &icnt, nullptr, "slt", "d,v,t", {AT, sreg, treg});
      branch_s_t(&icnt, br("beq", likely), AT, 0);
      break;
    // Greater is less with the operands swapped: $at = (treg < sreg), branch when it is not zero.
    case m_bgtl: likely = true; [[fallthrough]];
    case m_bgt:
      if (treg == 0) { branch_s(&icnt, br("bgtz", likely), sreg); return; }
      if (sreg == 0) { branch_s(&icnt, br("bltz", likely), treg); return; }
      macro_build(nullptr, &icnt, nullptr, "slt", "d,v,t", {AT, treg, sreg});
      branch_s_t(&icnt, br("bne", likely), AT, 0);
      break;
    // Less or equal is the inverse of greater: the same swapped slt, but the branch is taken when
    // $at is zero.
    case m_blel: likely = true; [[fallthrough]];
    case m_ble:
      if (treg == 0) { branch_s(&icnt, br("blez", likely), sreg); return; }
      if (sreg == 0) { branch_s(&icnt, br("bgez", likely), treg); return; }
      macro_build(nullptr, &icnt, nullptr, "slt", "d,v,t", {AT, treg, sreg});
      branch_s_t(&icnt, br("beq", likely), AT, 0);
      break;
    case m_bltl: likely = true; [[fallthrough]];
    case m_blt:
      if (treg == 0) { branch_s(&icnt, br("bltz", likely), sreg); return; }
      if (sreg == 0) { branch_s(&icnt, br("bgtz", likely), treg); return; }
      macro_build(nullptr, &icnt, nullptr, "slt", "d,v,t", {AT, sreg, treg});
      branch_s_t(&icnt, br("bne", likely), AT, 0);
      break;
    // The unsigned comparisons follow the same plan with sltu. Against $0, however, they collapse
    // to a fixed answer or a test for equality, as no unsigned number is below zero.
    case m_bgeul: likely = true; [[fallthrough]];
    case m_bgeu:
      if (treg == 0) { always_true(&icnt, name); return; }
      // 0 >= t holds for unsigned numbers only when t is 0, hence beq.
      if (sreg == 0) { branch_s_t(&icnt, br("beq", likely), 0, treg); return; }
      macro_build(nullptr, &icnt, nullptr, "sltu", "d,v,t", {AT, sreg, treg});
      branch_s_t(&icnt, br("beq", likely), AT, 0);
      break;
    case m_bgtul: likely = true; [[fallthrough]];
    case m_bgtu:
      // For unsigned numbers s > 0 means s != 0.
      if (treg == 0) { branch_s_t(&icnt, br("bne", likely), sreg, 0); return; }
      if (sreg == 0) { always_false(&icnt, name, likely); return; }
      macro_build(nullptr, &icnt, nullptr, "sltu", "d,v,t", {AT, treg, sreg});
      branch_s_t(&icnt, br("bne", likely), AT, 0);
      break;
    case m_bleul: likely = true; [[fallthrough]];
    case m_bleu:
      // For unsigned numbers s <= 0 means s == 0.
      if (treg == 0) { branch_s_t(&icnt, br("beq", likely), sreg, 0); return; }
      if (sreg == 0) { always_true(&icnt, name); return; }
      macro_build(nullptr, &icnt, nullptr, "sltu", "d,v,t", {AT, treg, sreg});
      branch_s_t(&icnt, br("beq", likely), AT, 0);
      break;
    case m_bltul: likely = true; [[fallthrough]];
    case m_bltu:
      if (treg == 0) { always_false(&icnt, name, likely); return; }
      // 0 < t for unsigned numbers means t != 0.
      if (sreg == 0) { branch_s_t(&icnt, br("bne", likely), 0, treg); return; }
      macro_build(nullptr, &icnt, nullptr, "sltu", "d,v,t", {AT, sreg, treg});
      branch_s_t(&icnt, br("bne", likely), AT, 0);
      break;

    // s > n is turned into s >= n + 1 and falls into the bge case: bgt with 0 becomes bge with 1
    // and ends as bgtz. The largest signed number is caught first, because adding 1 to it would
    // wrap; on 32-bit registers nothing is greater.
    case m_bgtl_i: likely = true; [[fallthrough]];
    case m_bgt_i:
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number >= 0x7fffffff && mips_opts.isa < 3) {
        always_false(&icnt, name, likely);
        return;
      }
      if (imm_expr.X_op != O_constant) yomp_bad("Unsupported large constant");
      // The sum is formed in the unsigned type, where overflow is defined.
      imm_expr.X_add_number = static_cast<offsetT>(static_cast<valueT>(imm_expr.X_add_number) + 1);
      goto do_bge_i;
    case m_bgel_i: likely = true; [[fallthrough]];
    case m_bge_i:
    do_bge_i:
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 0) {
        branch_s(&icnt, br("bgez", likely), sreg);
        return;
      }
      // s >= 1 is s > 0 for integers, so one bgtz without $at is enough.
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 1) {
        branch_s(&icnt, br("bgtz", likely), sreg);
        return;
      }
      // Each 32-bit number is at least INT32_MIN. From ISA 3 on the registers are wider, so the
      // comparison has to be made.
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == INT32_MIN && mips_opts.isa < 3) {
        always_true(&icnt, name);
        return;
      }
      set_at(&icnt, sreg, false);
      branch_s_t(&icnt, br("beq", likely), AT, 0);
      break;

    // s <= n becomes s < n + 1, so ble with 0 arrives below as 1 and ends as blez. The largest
    // number is again caught before the addition and makes the branch unconditional.
    case m_blel_i: likely = true; [[fallthrough]];
    case m_ble_i:
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number >= 0x7fffffff && mips_opts.isa < 3) {
        always_true(&icnt, name);
        return;
      }
      if (imm_expr.X_op != O_constant) yomp_bad("Unsupported large constant");
      imm_expr.X_add_number = static_cast<offsetT>(static_cast<valueT>(imm_expr.X_add_number) + 1);
      goto do_blt_i;
    case m_bltl_i: likely = true; [[fallthrough]];
    case m_blt_i:
    do_blt_i:
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 0) {
        branch_s(&icnt, br("bltz", likely), sreg);
        return;
      }
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 1) {
        branch_s(&icnt, br("blez", likely), sreg);
        return;
      }
      set_at(&icnt, sreg, false);
      branch_s_t(&icnt, br("bne", likely), AT, 0);
      break;

    case m_bgtul_i: likely = true; [[fallthrough]];
    case m_bgtu_i:
      // -1 is the largest unsigned 32-bit number, and n + 1 would wrap to 0 and reverse the
      // meaning. With $0 on the left, greater cannot hold for any constant.
      if (sreg == 0 || (mips_opts.isa < 3 && imm_expr.X_op == O_constant &&
                        imm_expr.X_add_number == -1)) {
        always_false(&icnt, name, likely);
        return;
      }
      if (imm_expr.X_op != O_constant) yomp_bad("Unsupported large constant");
      imm_expr.X_add_number = static_cast<offsetT>(static_cast<valueT>(imm_expr.X_add_number) + 1);
      goto do_bgeu_i;
    case m_bgeul_i: likely = true; [[fallthrough]];
    case m_bgeu_i:
    do_bgeu_i:
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 0) {
        always_true(&icnt, name);
        return;
      }
      // s >= 1 for unsigned numbers means s != 0.
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 1) {
        branch_s_t(&icnt, br("bne", likely), sreg, 0);
        return;
      }
      set_at(&icnt, sreg, true);
      branch_s_t(&icnt, br("beq", likely), AT, 0);
      break;

    case m_bleul_i: likely = true; [[fallthrough]];
    case m_bleu_i:
      // The mirror of bgtu: everything is at or below the largest unsigned number, and $0 is at or
      // below any.
      if (sreg == 0 || (mips_opts.isa < 3 && imm_expr.X_op == O_constant &&
                        imm_expr.X_add_number == -1)) {
        always_true(&icnt, name);
        return;
      }
      if (imm_expr.X_op != O_constant) yomp_bad("Unsupported large constant");
      imm_expr.X_add_number = static_cast<offsetT>(static_cast<valueT>(imm_expr.X_add_number) + 1);
      goto do_bltu_i;
    case m_bltul_i: likely = true; [[fallthrough]];
    case m_bltu_i:
    do_bltu_i:
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 0) {
        always_false(&icnt, name, likely);
        return;
      }
      // s < 1 for unsigned numbers means s == 0.
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 1) {
        branch_s_t(&icnt, br("beq", likely), sreg, 0);
        return;
      }
      set_at(&icnt, sreg, true);
      branch_s_t(&icnt, br("bne", likely), AT, 0);
      break;

    // The signed division checks for two things the hardware lets pass silently: a zero divisor,
    // and the most negative number divided by -1, whose quotient does not fit. Quotient and
    // remainder differ only in the final mflo or mfhi.
    case m_ddiv: case m_drem:
      dbl = true;
      [[fallthrough]];
    case m_div: case m_rem: {
      const bool rem = mask == m_rem || mask == m_drem;
      // The divisor is $0 itself, so no division is emitted, only the trap or break that would
      // have followed.
      if (treg == 0) {
        yomp_warn("Divide by zero.");
        if (mips_trap)
          macro_build(nullptr, &icnt, nullptr, "teq", "s,t", {0, 0});
        else
          macro_build(nullptr, &icnt, nullptr, "break", "c", {7});
        return;
      }
      mips_noreorder_begin();
      if (mips_trap) {
        macro_build(nullptr, &icnt, nullptr, "teq", "s,t", {treg, 0});
        macro_build(nullptr, &icnt, nullptr, dbl ? "ddiv" : "div", "z,s,t", {sreg, treg});
      } else {
        // The division sits in the delay slot of the bne and runs in either case. The branch at +8
        // skips the break only if the divisor is not zero.
        expr1.X_add_number = 8;
        macro_build(nullptr, &icnt, &expr1, "bne", "s,t,p", {treg, 0});
        macro_build(nullptr, &icnt, nullptr, dbl ? "ddiv" : "div", "z,s,t", {sreg, treg});
        macro_build(nullptr, &icnt, nullptr, "break", "c", {7});
      }
      expr1.X_add_number = -1;
      macro_build(nullptr, &icnt, &expr1, dbl ? "daddiu" : "addiu", "t,r,j", {AT, 0, MOX_RELOC_LO16});
      // Skips the overflow check when the divisor is not -1, counted from the delay slot. With
      // traps that is lui and teq, 8 bytes; without, it is lui, bne, nop and break, 16 bytes. The
      // 64-bit constant takes one instruction more, so each grows by 4.
      expr1.X_add_number = mips_trap ? (dbl ? 12 : 8) : (dbl ? 20 : 16);
      macro_build(nullptr, &icnt, &expr1, "bne", "s,t,p", {treg, AT});
      // Builds the most negative number in $at. For 64 bits that is 1 shifted left by 32 + 31 =
      // 63; for 32 bits one lui is enough. Its first instruction sits in the delay slot of the bne
      // and runs even when the check is skipped, which only changes $at.
      if (dbl) {
        expr1.X_add_number = 1;
        macro_build(nullptr, &icnt, &expr1, "daddiu", "t,r,j", {AT, 0, MOX_RELOC_LO16});
        macro_build(nullptr, &icnt, nullptr, "dsll32", "d,w,<", {AT, AT, 31});
      } else {
        expr1.X_add_number = static_cast<offsetT>(0x80000000u);
        macro_build(nullptr, &icnt, &expr1, "lui", "t,u", {AT, MOX_RELOC_HI16});
      }
      if (mips_trap) {
        macro_build(nullptr, &icnt, nullptr, "teq", "s,t", {sreg, AT});
      } else {
        // Any other dividend jumps over the break. The nop fills the delay slot so that the break
        // itself does not land there.
        expr1.X_add_number = 8;
        macro_build(nullptr, &icnt, &expr1, "bne", "s,t,p", {sreg, AT});
        macro_build(nullptr, &icnt, nullptr, "nop", "", {});
        macro_build(nullptr, &icnt, nullptr, "break", "c", {6});
      }
      mips_noreorder_end();
      // Emitted after the private block, so the normal handling of hazards applies to the read of
      // the result.
      macro_build(nullptr, &icnt, nullptr, rem ? "mfhi" : "mflo", "d", {dreg});
      mips_macro_used_at = true;
      break;
    }

    case m_ddivu: case m_dremu:
      dbl = true;
      [[fallthrough]];
    // An unsigned quotient fits whenever the divisor is not zero, so one check is enough. $at is
    // not used, hence the return.
    case m_divu: case m_remu: {
      const bool rem = mask == m_remu || mask == m_dremu;
      mips_noreorder_begin();
      if (mips_trap) {
        macro_build(nullptr, &icnt, nullptr, "teq", "s,t", {treg, 0});
        macro_build(nullptr, &icnt, nullptr, dbl ? "ddivu" : "divu", "z,s,t", {sreg, treg});
      } else {
        expr1.X_add_number = 8;
        macro_build(nullptr, &icnt, &expr1, "bne", "s,t,p", {treg, 0});
        macro_build(nullptr, &icnt, nullptr, dbl ? "ddivu" : "divu", "z,s,t", {sreg, treg});
        macro_build(nullptr, &icnt, nullptr, "break", "c", {7});
      }
      mips_noreorder_end();
      macro_build(nullptr, &icnt, nullptr, rem ? "mfhi" : "mflo", "d", {dreg});
      return;
    }

    // The divisor is known, so the checks are made here and not at run time: 0 is reported, and 1
    // and -1 need no division at all.
    case m_div_i: case m_divu_i: case m_rem_i: case m_remu_i:
    case m_ddiv_i: case m_ddivu_i: case m_drem_i: case m_dremu_i: {
      dbl = mask == m_ddiv_i || mask == m_ddivu_i || mask == m_drem_i || mask == m_dremu_i;
      const bool rem = mask == m_rem_i || mask == m_remu_i || mask == m_drem_i || mask == m_dremu_i;
      const bool sgn = mask == m_div_i || mask == m_rem_i || mask == m_ddiv_i || mask == m_drem_i;
      const char *op = mask == m_div_i ? "div" : mask == m_divu_i ? "divu" : mask == m_rem_i ? "div"
                     : mask == m_remu_i ? "divu" : mask == m_ddiv_i ? "ddiv" : mask == m_ddivu_i ? "ddivu"
                     : mask == m_drem_i ? "ddiv" : "ddivu";
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 0) {
        yomp_warn("Divide by zero.");
        if (mips_trap)
          macro_build(nullptr, &icnt, nullptr, "teq", "s,t", {0, 0});
        else
          macro_build(nullptr, &icnt, nullptr, "break", "c", {7});
        return;
      }
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 1) {
        if (rem)
          macro_build(nullptr, &icnt, nullptr, "move", "d,s", {dreg, 0});
        else
          macro_build(nullptr, &icnt, nullptr, "move", "d,s", {dreg, sreg});
        return;
      }
      // For signed division only: as an unsigned divisor the same bits are the largest number, and
      // the quotient would be 0 or 1.
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == -1 && sgn) {
        if (rem)
          macro_build(nullptr, &icnt, nullptr, "move", "d,s", {dreg, 0});
        else
          macro_build(nullptr, &icnt, nullptr, dbl ? "dneg" : "neg", "d,w", {dreg, sreg});
        return;
      }
      load_register(&icnt, AT, &imm_expr, dbl);
      macro_build(nullptr, &icnt, nullptr, op, "z,s,t", {sreg, AT});
      macro_build(nullptr, &icnt, nullptr, rem ? "mfhi" : "mflo", "d", {dreg});
      break;
    }

    case m_dmul:
      dbl = true;
      [[fallthrough]];
    case m_mul:
      // The low half of a product is the same for signed and unsigned operands, so multu serves
      // both.
      macro_build(nullptr, &icnt, nullptr, dbl ? "dmultu" : "multu", "s,t", {sreg, treg});
      macro_build(nullptr, &icnt, nullptr, "mflo", "d", {dreg});
      return;
    case m_dmul_i:
      dbl = true;
      [[fallthrough]];
    case m_mul_i:
      load_register(&icnt, AT, &imm_expr, dbl);
      macro_build(nullptr, &icnt, nullptr, dbl ? "dmult" : "mult", "s,t", {sreg, AT});
      macro_build(nullptr, &icnt, nullptr, "mflo", "d", {dreg});
      break;
    // Signed multiplication with overflow check: the product fits if the upper half is only the
    // sign extension of the lower. dreg briefly holds that sign (shift by 31, or 63 for
    // doublewords) to be compared with HI in $at.
    case m_dmulo:
      dbl = true;
      [[fallthrough]];
    case m_mulo:
      mips_noreorder_begin();
      macro_build(nullptr, &icnt, nullptr, dbl ? "dmult" : "mult", "s,t", {sreg, treg});
      macro_build(nullptr, &icnt, nullptr, "mflo", "d", {dreg});
      macro_build(nullptr, &icnt, nullptr, dbl ? "dsra32" : "sra", "d,w,<", {dreg, dreg, 31});
      macro_build(nullptr, &icnt, nullptr, "mfhi", "d", {AT});
      if (mips_trap) {
        macro_build(nullptr, &icnt, nullptr, "tne", "s,t", {dreg, AT});
      } else {
        expr1.X_add_number = 8;
        macro_build(nullptr, &icnt, &expr1, "beq", "s,t,p", {dreg, AT});
        macro_build(nullptr, &icnt, nullptr, "nop", "", {});
        macro_build(nullptr, &icnt, nullptr, "break", "c", {6});
      }
      mips_noreorder_end();
      // Reads the product a second time, since dreg was used for the sign above.
      macro_build(nullptr, &icnt, nullptr, "mflo", "d", {dreg});
      break;
    case m_dmulou:
      dbl = true;
      [[fallthrough]];
    // Unsigned, the product fits exactly when the upper half is zero. dreg therefore keeps the low
    // half, and one mflo is enough.
    case m_mulou:
      mips_noreorder_begin();
      macro_build(nullptr, &icnt, nullptr, dbl ? "dmultu" : "multu", "s,t", {sreg, treg});
      macro_build(nullptr, &icnt, nullptr, "mfhi", "d", {AT});
      macro_build(nullptr, &icnt, nullptr, "mflo", "d", {dreg});
      if (mips_trap) {
        macro_build(nullptr, &icnt, nullptr, "tne", "s,t", {AT, 0});
      } else {
        expr1.X_add_number = 8;
        macro_build(nullptr, &icnt, &expr1, "beq", "s,t,p", {AT, 0});
        macro_build(nullptr, &icnt, nullptr, "nop", "", {});
        macro_build(nullptr, &icnt, nullptr, "break", "c", {6});
      }
      mips_noreorder_end();
      break;
    case m_mulo_i: case m_mulou_i: case m_dmulo_i: case m_dmulou_i:
      yomp_bad("Macro %s not implemented yet", name);
      return;

    case m_rol:
      // The shift instructions use only the low five bits of the amount, so 0 - t acts as 32 - t:
      // a rotate by 8 gives 24. The first part goes to $at, so that dreg may be the same register
      // as sreg.
      macro_build(nullptr, &icnt, nullptr, "subu", "d,v,t", {AT, 0, treg});
      macro_build(nullptr, &icnt, nullptr, "srlv", "d,t,s", {AT, sreg, AT});
      macro_build(nullptr, &icnt, nullptr, "sllv", "d,t,s", {dreg, sreg, treg});
      macro_build(nullptr, &icnt, nullptr, "or", "d,v,t", {dreg, dreg, AT});
      break;
    case m_ror:
      macro_build(nullptr, &icnt, nullptr, "subu", "d,v,t", {AT, 0, treg});
      macro_build(nullptr, &icnt, nullptr, "sllv", "d,t,s", {AT, sreg, AT});
      macro_build(nullptr, &icnt, nullptr, "srlv", "d,t,s", {dreg, sreg, treg});
      macro_build(nullptr, &icnt, nullptr, "or", "d,v,t", {dreg, dreg, AT});
      break;
    case m_rol_i: case m_ror_i: {
      if (imm_expr.X_op != O_constant) yomp_bad("rotate count too large");
      // The two amounts add up to 32, or both are 0. For 8 they are 8 and 24; for 0 both shifts
      // copy the register and the or changes nothing.
      int n = static_cast<int>(imm_expr.X_add_number & 31);
      int m = static_cast<int>((0 - imm_expr.X_add_number) & 31);
      bool rol = mask == m_rol_i;
      macro_build(nullptr, &icnt, nullptr, rol ? "sll" : "srl", "d,w,<", {AT, sreg, n});
      macro_build(nullptr, &icnt, nullptr, rol ? "srl" : "sll", "d,w,<", {dreg, sreg, m});
      macro_build(nullptr, &icnt, nullptr, "or", "d,v,t", {dreg, dreg, AT});
      break;
    }

    // sltiu with 1 yields 1 only for zero. The xor is zero exactly when both registers are equal,
    // and with $0 on one side the other register can be tested directly.
    case m_seq:
      if (sreg == 0)
        macro_build(nullptr, &icnt, &expr1, "sltiu", "t,r,j", {dreg, treg, MOX_RELOC_LO16});
      else if (treg == 0)
        macro_build(nullptr, &icnt, &expr1, "sltiu", "t,r,j", {dreg, sreg, MOX_RELOC_LO16});
      else {
        macro_build(nullptr, &icnt, nullptr, "xor", "d,v,t", {dreg, sreg, treg});
        macro_build(nullptr, &icnt, &expr1, "sltiu", "t,r,j", {dreg, dreg, MOX_RELOC_LO16});
      }
      return;
    // The opposite test: 0 below x as unsigned numbers is 1 for anything but zero.
    case m_sne:
      if (sreg == 0)
        macro_build(nullptr, &icnt, nullptr, "sltu", "d,v,t", {dreg, 0, treg});
      else if (treg == 0)
        macro_build(nullptr, &icnt, nullptr, "sltu", "d,v,t", {dreg, 0, sreg});
      else {
        macro_build(nullptr, &icnt, nullptr, "xor", "d,v,t", {dreg, sreg, treg});
        macro_build(nullptr, &icnt, nullptr, "sltu", "d,v,t", {dreg, 0, dreg});
      }
      return;
    case m_seq_i: case m_sne_i: {
      const bool seq = mask == m_seq_i;
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number == 0) {
        if (seq)
          macro_build(nullptr, &icnt, &expr1, "sltiu", "t,r,j", {dreg, sreg, MOX_RELOC_LO16});
        else
          macro_build(nullptr, &icnt, nullptr, "sltu", "d,v,t", {dreg, 0, sreg});
        return;
      }
      // Zero was dealt with above, so here $0 is compared with another constant and the answer is
      // known at assembly time.
      if (sreg == 0) {
        if (seq) {
          yomp_warn("Instruction %s: result is always false", name);
          macro_build(nullptr, &icnt, nullptr, "move", "d,s", {dreg, 0});
        } else {
          yomp_warn("Instruction %s: result is always true", name);
          macro_build(nullptr, &icnt, &expr1, "addiu", "t,r,j", {dreg, 0, MOX_RELOC_LO16});
        }
        return;
      }
      bool used_at = false;
      // Three ways to get zero on equality: xori for 0 to 0xffff, an addition of the negated
      // number for small negatives, and xor with $at for the rest. For -5 the addition gives s +
      // 5, zero only when s is -5.
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number >= 0 && imm_expr.X_add_number < 0x10000) {
        macro_build(nullptr, &icnt, &imm_expr, "xori", "t,r,i", {dreg, sreg, MOX_RELOC_LO16});
      } else if (imm_expr.X_op == O_constant && imm_expr.X_add_number > -0x8000 &&
                 imm_expr.X_add_number < 0) {
        imm_expr.X_add_number = -imm_expr.X_add_number;
        macro_build(nullptr, &icnt, &imm_expr, "addiu", "t,r,j", {dreg, sreg, MOX_RELOC_LO16});
      } else {
        load_register(&icnt, AT, &imm_expr, false);
        macro_build(nullptr, &icnt, nullptr, "xor", "d,v,t", {dreg, sreg, AT});
        used_at = true;
      }
      if (seq)
        macro_build(nullptr, &icnt, &expr1, "sltiu", "t,r,j", {dreg, dreg, MOX_RELOC_LO16});
      else
        macro_build(nullptr, &icnt, nullptr, "sltu", "d,v,t", {dreg, 0, dreg});
      if (!used_at) return;
      break;
    }
    // There is no such instruction, so the result of "less" is inverted by flipping its lowest
    // bit.
    case m_sge: case m_sgeu:
      macro_build(nullptr, &icnt, nullptr, mask == m_sge ? "slt" : "sltu", "d,v,t", {dreg, sreg, treg});
      macro_build(nullptr, &icnt, &expr1, "xori", "t,r,i", {dreg, dreg, MOX_RELOC_LO16});
      return;
    case m_sge_i: case m_sgeu_i: {
      const bool u = mask == m_sgeu_i;
      bool used_at = false;
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number >= -0x8000 &&
          imm_expr.X_add_number < 0x8000) {
        macro_build(nullptr, &icnt, &imm_expr, u ? "sltiu" : "slti", "t,r,j", {dreg, sreg, MOX_RELOC_LO16});
      } else {
        // $at is needed only for a constant outside the signed 16-bit range. used_at decides
        // between the return and the break to the warning.
        load_register(&icnt, AT, &imm_expr, false);
        macro_build(nullptr, &icnt, nullptr, u ? "sltu" : "slt", "d,v,t", {dreg, sreg, AT});
        used_at = true;
      }
      macro_build(nullptr, &icnt, &expr1, "xori", "t,r,i", {dreg, dreg, MOX_RELOC_LO16});
      if (!used_at) return;
      break;
    }
    case m_sgt: case m_sgtu:
      // Swapping the operands of slt gives "greater" in one instruction.
      macro_build(nullptr, &icnt, nullptr, mask == m_sgt ? "slt" : "sltu", "d,v,t", {dreg, treg, sreg});
      return;
    // The constant would have to be the left operand, where slti takes none, so it is loaded into
    // $at even when it is small.
    case m_sgt_i: case m_sgtu_i:
      load_register(&icnt, AT, &imm_expr, false);
      macro_build(nullptr, &icnt, nullptr, mask == m_sgt_i ? "slt" : "sltu", "d,v,t", {dreg, AT, sreg});
      break;
    case m_sle: case m_sleu:
      macro_build(nullptr, &icnt, nullptr, mask == m_sle ? "slt" : "sltu", "d,v,t", {dreg, treg, sreg});
      macro_build(nullptr, &icnt, &expr1, "xori", "t,r,i", {dreg, dreg, MOX_RELOC_LO16});
      return;
    case m_sle_i: case m_sleu_i:
      // s <= n is not (n < s): the constant goes to the left side in $at, and the result is
      // flipped.
      load_register(&icnt, AT, &imm_expr, false);
      macro_build(nullptr, &icnt, nullptr, mask == m_sle_i ? "slt" : "sltu", "d,v,t", {dreg, AT, sreg});
      macro_build(nullptr, &icnt, &expr1, "xori", "t,r,i", {dreg, dreg, MOX_RELOC_LO16});
      break;
    case m_slt_i: case m_sltu_i: {
      const bool u = mask == m_sltu_i;
      if (imm_expr.X_op == O_constant && imm_expr.X_add_number >= -0x8000 &&
          imm_expr.X_add_number < 0x8000) {
        macro_build(nullptr, &icnt, &imm_expr, u ? "sltiu" : "slti", "t,r,j", {dreg, sreg, MOX_RELOC_LO16});
        return;
      }
      load_register(&icnt, AT, &imm_expr, false);
      macro_build(nullptr, &icnt, nullptr, u ? "sltu" : "slt", "d,v,t", {dreg, sreg, AT});
      break;
    }

    case m_teq_i: case m_tge_i: case m_tgeu_i: case m_tlt_i: case m_tltu_i: case m_tne_i: {
      const char *s = mask == m_teq_i ? "teq" : mask == m_tge_i ? "tge" : mask == m_tgeu_i ? "tgeu"
                    : mask == m_tlt_i ? "tlt" : mask == m_tltu_i ? "tltu" : "tne";
      // Each constant, small ones included, is put into $at for the register form of the trap.
      load_register(&icnt, AT, &imm_expr, false);
      macro_build(nullptr, &icnt, nullptr, s, "s,t", {sreg, AT});
      break;
    }

    case m_li: case m_li_s:
      load_register(&icnt, treg, &imm_expr, false);
      return;
    case m_dli:
      // With dbl set, an unsigned 32-bit constant keeps a zero upper half: 0xffffffff is not
      // loaded as -1.
      load_register(&icnt, treg, &imm_expr, true);
      return;

    case m_la_ab: case m_dla_ab: {
      dbl = mask == m_dla_ab;
      // A difference of symbols in embedded PIC text is loaded pc-relative with a lui and addiu
      // pair and needs no $at. Other differences fall through to the error below.
      if (mips_pic == EMBEDDED_PIC && offset_expr.X_op == O_subtract && now_seg == text_section &&
          breg == 0 && offset_expr.X_add_number == 0 && offset_expr.X_op_symbol != nullptr &&
          S_GET_SEGMENT(offset_expr.X_op_symbol) == text_section) {
        frag_grow(8);
        expression e = offset_expr;
        macro_build(nullptr, &icnt, &e, "lui", "t,u", {treg, MOX_RELOC_PCREL_HI16_S});
        macro_build(nullptr, &icnt, &offset_expr, dbl ? "daddiu" : "addiu", "t,r,j",
                    {treg, treg, MOX_RELOC_PCREL_LO16});
        return;
      }
      if (offset_expr.X_op != O_symbol && offset_expr.X_op != O_constant) {
        yomp_bad("expression too complex");
        offset_expr.X_op = O_constant;
      }
      // The address is built in the target itself unless that is also the base, whose old value is
      // still needed for the final addu.
      int tempreg = treg == breg ? AT : treg;
      if (tempreg == AT) mips_macro_used_at = true;
      if (offset_expr.X_op == O_constant) {
        load_register(&icnt, tempreg, &offset_expr, dbl);
      } else if (mips_pic == SVR4_PIC) {
        offsetT n = offset_expr.X_add_number;
        offset_expr.X_add_number = 0;
        // With a base, an addu follows that reads the loaded register, so the nop is needed in
        // either alternative and goes into the fixed part. Without one it is needed only before
        // the addiu and moves into the variant. k shifts sizes and offsets by that 4: the variant
        // takes 4 bytes with a base and 8 without.
        int k = breg != 0 ? 4 : 0;
        if (n == 0) {
          frag_grow(32);
          macro_build(nullptr, &icnt, &offset_expr, load_word_name(), "t,o(b)",
                      {tempreg, MOX_RELOC_MIPS_GOT16, GP});
          if (breg != 0) macro_build(nullptr, &icnt, nullptr, "nop", "", {});
          char *p = frag_var(rs_machine_dependent, 8 - k, 0,
                             RELAX_ENCODE(0, static_cast<uint32_t>(8 - k), -4 - k, 4 - k, false, breg == 0),
                             offset_expr.X_add_symbol, 0, nullptr);
          if (breg == 0) {
            macro_build(p, &icnt, nullptr, "nop", "", {});
            p += 4;
          }
          macro_build(p, &icnt, &offset_expr, addiu_name(), "t,r,j", {tempreg, tempreg, MOX_RELOC_LO16});
        } else if (n >= -0x8000 && n < 0x8000) {
          frag_grow(32);
          macro_build(nullptr, &icnt, &offset_expr, load_word_name(), "t,o(b)",
                      {tempreg, MOX_RELOC_MIPS_GOT16, GP});
          macro_build(nullptr, &icnt, nullptr, "nop", "", {});
          expression e{};
          set_constant(&e, n);
          macro_build(nullptr, &icnt, &e, addiu_name(), "t,r,j", {tempreg, tempreg, MOX_RELOC_LO16});
          // The variant is empty, as both kinds of symbol get the same code. It serves to tell
          // relaxation where the pair lies: the GOT load 12 bytes back and the addiu 4 bytes back.
          frag_var(rs_machine_dependent, 0, 0, RELAX_ENCODE(0, 0, -12, -4, false, false),
                   offset_expr.X_add_symbol, 0, nullptr);
        } else {
          int b = breg;
          frag_grow(40);
          // $at is needed below for the large addend, but here it holds the GOT address because
          // target and base coincide. The base is added first, which moves the sum into treg and
          // frees $at.
          if (treg == breg) {
            macro_build(nullptr, &icnt, &offset_expr, load_word_name(), "t,o(b)",
                        {tempreg, MOX_RELOC_MIPS_GOT16, GP});
            macro_build(nullptr, &icnt, nullptr, "nop", "", {});
            macro_build(nullptr, &icnt, nullptr, addu_name(), "d,v,t", {treg, AT, breg});
            b = 0;
            tempreg = treg;
          } else {
            macro_build(nullptr, &icnt, &offset_expr, load_word_name(), "t,o(b)",
                        {tempreg, MOX_RELOC_MIPS_GOT16, GP});
          }
          expression e{};
          set_constant(&e, n);
          // The addend is built with a rounded lui and a sign-extending addiu: 0x18000 becomes 2
          // and -0x8000.
          macro_build_lui(nullptr, &icnt, &e, AT);
          macro_build(nullptr, &icnt, &e, addiu_name(), "t,r,j", {AT, AT, MOX_RELOC_LO16});
          macro_build(nullptr, &icnt, nullptr, addu_name(), "d,v,t", {tempreg, tempreg, AT});
          // The distance back to the GOT load is six instructions (24 bytes) if the base was added
          // early, otherwise four (16 bytes). The addiu lies 8 bytes back in both cases.
          frag_var(rs_machine_dependent, 0, 0,
                   RELAX_ENCODE(0, 0, b == 0 && treg == breg ? -24 : -16, -8, false, false),
                   offset_expr.X_add_symbol, 0, nullptr);
          mips_macro_used_at = true;
          // The base is already in the sum, so the common addu below must not run again.
          if (b == 0 && treg == breg) {
            done_at();
            return;
          }
        }
      } else {
        load_address(&icnt, tempreg, &offset_expr);
      }
      if (breg != 0)
        macro_build(nullptr, &icnt, nullptr, dbl ? "daddu" : addu_name(), "d,v,t", {treg, tempreg, breg});
      if (!mips_macro_used_at) return;
      break;
    }

    case m_lb_ab: case m_lbu_ab: case m_lh_ab: case m_lhu_ab: case m_lw_ab: case m_lwu_ab:
    case m_ll_ab: case m_lld_ab: case m_ld_ab: case m_lwc0_ab: case m_lwc1_ab: case m_lwc2_ab:
    case m_lwc3_ab: case m_ldc1_ab: case m_ldc2_ab: case m_ldc3_ab: case m_lwl_ab: case m_lwr_ab:
    case m_ldl_ab: case m_ldr_ab: case m_sb_ab: case m_sh_ab: case m_sw_ab: case m_sc_ab:
    case m_scd_ab: case m_sd_ab: case m_swc0_ab: case m_swc1_ab: case m_swc2_ab: case m_swc3_ab:
    case m_sdc1_ab: case m_sdc2_ab: case m_sdc3_ab: case m_swl_ab: case m_swr_ab: case m_sdl_ab:
    case m_sdr_ab: case m_l_d_ab: case m_s_d_ab: {
      const char *s = nullptr;
      const char *fmt = "t,o(b)";
      // These flags later decide whether the address may be built in the target register.
      bool store = false, coproc = false, lr = false;
      switch (mask) {
        case m_lb_ab: s = "lb"; break;
        case m_lbu_ab: s = "lbu"; break;
        case m_lh_ab: s = "lh"; break;
        case m_lhu_ab: s = "lhu"; break;
        case m_lw_ab: s = "lw"; break;
        case m_lwu_ab: s = "lwu"; break;
        case m_ll_ab: s = "ll"; break;
        case m_lld_ab: s = "lld"; break;
        case m_ld_ab: s = "ld"; break;
        case m_lwc0_ab: s = "lwc0"; fmt = "E,o(b)"; coproc = true; break;
        case m_lwc1_ab: s = "lwc1"; fmt = "T,o(b)"; coproc = true; break;
        case m_lwc2_ab: s = "lwc2"; fmt = "E,o(b)"; coproc = true; break;
        case m_lwc3_ab: s = "lwc3"; fmt = "E,o(b)"; coproc = true; break;
        case m_ldc1_ab: s = "ldc1"; fmt = "T,o(b)"; coproc = true; break;
        case m_l_d_ab: s = "ldc1"; fmt = "T,o(b)"; coproc = true; break;
        case m_ldc2_ab: s = "ldc2"; fmt = "E,o(b)"; coproc = true; break;
        case m_ldc3_ab: s = "ldc3"; fmt = "E,o(b)"; coproc = true; break;
        case m_lwl_ab: s = "lwl"; lr = true; break;
        case m_lwr_ab: s = "lwr"; lr = true; break;
        case m_ldl_ab: s = "ldl"; lr = true; break;
        case m_ldr_ab: s = "ldr"; lr = true; break;
        case m_sb_ab: s = "sb"; store = true; break;
        case m_sh_ab: s = "sh"; store = true; break;
        case m_sw_ab: s = "sw"; store = true; break;
        case m_sc_ab: s = "sc"; store = true; break;
        case m_scd_ab: s = "scd"; store = true; break;
        case m_sd_ab: s = "sd"; store = true; break;
        case m_swc0_ab: s = "swc0"; fmt = "E,o(b)"; store = true; break;
        case m_swc1_ab: s = "swc1"; fmt = "T,o(b)"; store = true; break;
        case m_swc2_ab: s = "swc2"; fmt = "E,o(b)"; store = true; break;
        case m_swc3_ab: s = "swc3"; fmt = "E,o(b)"; store = true; break;
        case m_sdc1_ab: s = "sdc1"; fmt = "T,o(b)"; store = true; break;
        case m_s_d_ab: s = "sdc1"; fmt = "T,o(b)"; store = true; break;
        case m_sdc2_ab: s = "sdc2"; fmt = "E,o(b)"; store = true; break;
        case m_sdc3_ab: s = "sdc3"; fmt = "E,o(b)"; store = true; break;
        case m_swl_ab: s = "swl"; store = true; break;
        case m_swr_ab: s = "swr"; store = true; break;
        case m_sdl_ab: s = "sdl"; store = true; break;
        case m_sdr_ab: s = "sdr"; store = true; break;
      }
      // The doubleword forms that the ISA lacks become pairs.
      if ((mask == m_ld_ab || mask == m_sd_ab) && mips_opts.isa < 3) {
        // The pair would need a register after $31.
        if (treg == RA) {
          yomp_bad("Register pair beyond $31 in `%s'", name);
          return;
        }
        ld_st_pair(&icnt, mask == m_ld_ab ? "lw" : "sw", "t,o(b)", treg, treg + 1, breg);
        done_at();
        return;
      }
      if (mask == m_ldc1_ab || mask == m_sdc1_ab || mask == m_l_d_ab || mask == m_s_d_ab) {
        if (mips_4650) {
          yomp_bad("opcode not supported on this processor");
          return;
        }
      }
      // ISA 1 has no 64-bit float access, so a double moves as two words and needs an even
      // register with its odd partner.
      if ((mask == m_l_d_ab || mask == m_s_d_ab) && mips_opts.isa < 2) {
        if ((treg & 1) != 0 || treg == 31) {
          yomp_bad("Register pair beyond $f31 or odd in `%s'", name);
          return;
        }
        const char *w = mask == m_l_d_ab ? "lwc1" : "swc1";
        // The odd register holds the upper word. On big-endian targets that word has the lower
        // address, so the odd register comes first.
        ld_st_pair(&icnt, w, "T,o(b)", be ? treg + 1 : treg, be ? treg : treg + 1, breg);
        done_at();
        return;
      }
      // Only an ordinary integer load may build the address in its target. A store still needs the
      // value there, a coprocessor register cannot hold an address, the left and right loads merge
      // into the old contents, and a target equal to the base would destroy the base.
      int tempreg = (store || coproc || lr || treg == breg) ? AT : treg;
      if (tempreg == AT) mips_macro_used_at = true;
      ld_st(&icnt, s, fmt, treg, breg, tempreg);
      if (!mips_macro_used_at) return;
      break;
    }

    case m_ld_ob: case m_sd_ob: {
      // Below ISA 3: two words; the register pair must exist.
      if (treg == RA) {
        yomp_bad("Register pair beyond $31 in `%s'", name);
        return;
      }
      const char *w = mask == m_ld_ob ? "lw" : "sw";
      expression second = offset_expr;
      second.X_add_number += 4;
      // A load into the base register takes the other word first, while the base lasts.
      if (mask == m_ld_ob && treg == breg) {
        macro_build(nullptr, &icnt, &second, w, "t,o(b)", {treg + 1, MOX_RELOC_LO16, breg});
        macro_build(nullptr, &icnt, &offset_expr, w, "t,o(b)", {treg, MOX_RELOC_LO16, breg});
        return;
      }
      macro_build(nullptr, &icnt, &offset_expr, w, "t,o(b)", {treg, MOX_RELOC_LO16, breg});
      macro_build(nullptr, &icnt, &second, w, "t,o(b)", {treg + 1, MOX_RELOC_LO16, breg});
      return;
    }
    case m_l_d_ob: case m_s_d_ob: {
      if (mips_4650) {
        yomp_bad("opcode not supported on this processor");
        return;
      }
      if ((treg & 1) != 0 || treg == 31) {
        yomp_bad("Register pair beyond $f31 or odd in `%s'", name);
        return;
      }
      const char *w = mask == m_l_d_ob ? "lwc1" : "swc1";
      // The same order as in ld_st_pair: the odd register takes the upper word, which comes first
      // on big-endian targets.
      macro_build(nullptr, &icnt, &offset_expr, w, "T,o(b)", {be ? treg + 1 : treg, MOX_RELOC_LO16, breg});
      offset_expr.X_add_number += 4;
      macro_build(nullptr, &icnt, &offset_expr, w, "T,o(b)", {be ? treg : treg + 1, MOX_RELOC_LO16, breg});
      mips_close_frag();
      return;
    }

    case m_li_d: {
      // Into general registers.
      if (imm_expr.X_op == O_constant || imm_expr.X_op == O_big) {
        // From ISA 3 on one register takes all 64 bits.
        if (mips_opts.isa >= 3) {
          load_register(&icnt, treg, &imm_expr, true);
          return;
        }
        // Below that, imm_expr is the upper word and offset_expr the lower. The registers follow
        // the word order in memory, so the upper word goes to the lower register on big-endian
        // targets.
        int hreg = be ? treg : treg + 1;
        int lreg = be ? treg + 1 : treg;
        // With $31 as target the second register does not exist and its half is left out.
        if (hreg <= 31) load_register(&icnt, hreg, &imm_expr, false);
        if (lreg <= 31) {
          // O_absent means that the lower word is zero.
          if (offset_expr.X_op == O_absent)
            macro_build(nullptr, &icnt, nullptr, "move", "d,s", {lreg, 0});
          else
            load_register(&icnt, lreg, &offset_expr, false);
        }
        return;
      }
      // A literal in .rdata.
      if (mips_pic == NO_PIC) {
        macro_build_lui(nullptr, &icnt, &offset_expr, AT);
      } else if (mips_pic == SVR4_PIC) {
        macro_build(nullptr, &icnt, &offset_expr, load_word_name(), "t,o(b)",
                    {AT, MOX_RELOC_MIPS_GOT16, GP});
      } else {
        macro_build(nullptr, &icnt, &offset_expr, "addiu", "t,r,j", {AT, GP, MOX_RELOC_GPREL16});
        // $at already holds the whole address, addend included. Leaving the addend in would count
        // it twice.
        offset_expr.X_add_number = 0;
      }
      if (mips_opts.isa >= 3) {
        macro_build(nullptr, &icnt, &offset_expr, "ld", "t,o(b)", {treg, MOX_RELOC_LO16, AT});
      } else {
        macro_build(nullptr, &icnt, &offset_expr, "lw", "t,o(b)", {treg, MOX_RELOC_LO16, AT});
        if (treg != 31) {
          offset_expr.X_add_number += 4;
          macro_build(nullptr, &icnt, &offset_expr, "lw", "t,o(b)", {treg + 1, MOX_RELOC_LO16, AT});
        }
      }
      // The two words have their own relocations, so they are closed off with the frag as for the
      // other pairs.
      mips_close_frag();
      mips_macro_used_at = true;
      break;
    }

    case m_li_dd: {
      // Into a float register.
      mips_macro_used_at = true;
      const bool constant = imm_expr.X_op == O_constant || imm_expr.X_op == O_big;
      // The forms that fill a register pair word by word never go past $f31.
      const bool pair = constant ? mips_opts.isa < 3 : mips_opts.isa < 2;
      if (pair && ((treg & 1) != 0 || treg == 31)) {
        yomp_bad("Register pair beyond $f31 or odd in `%s'", name);
        return;
      }
      if (constant) {
        // One dmtc1 moves all 64 bits. Otherwise the upper word goes to the odd register and the
        // lower to the even one, both through $at.
        if (mips_opts.isa >= 3) {
          load_register(&icnt, AT, &imm_expr, true);
          macro_build(nullptr, &icnt, nullptr, "dmtc1", "t,S", {AT, treg});
        } else {
          load_register(&icnt, AT, &imm_expr, false);
          macro_build(nullptr, &icnt, nullptr, "mtc1", "t,G", {AT, treg + 1});
          if (offset_expr.X_op == O_absent) {
            // A zero lower word comes straight from $0 and saves a load of $at.
            macro_build(nullptr, &icnt, nullptr, "mtc1", "t,G", {0, treg});
          } else {
            load_register(&icnt, AT, &offset_expr, false);
            macro_build(nullptr, &icnt, nullptr, "mtc1", "t,G", {AT, treg});
          }
        }
        break;
      }
      if (mips_4650) {
        yomp_bad("opcode not supported on this processor");
        return;
      }
      segT lit_seg = S_GET_SEGMENT(offset_expr.X_add_symbol);
      // A constant in .lit8 is reached directly from gp without building an address, so this path
      // returns without the $at warning.
      if (std::strcmp(lit_seg->name, ".lit8") == 0) {
        if (mips_opts.isa >= 2) {
          macro_build(nullptr, &icnt, &offset_expr, "ldc1", "T,o(b)", {treg, MOX_RELOC_MIPS_LITERAL, GP});
        } else {
          macro_build(nullptr, &icnt, &offset_expr, "lwc1", "T,o(b)",
                      {be ? treg + 1 : treg, MOX_RELOC_MIPS_LITERAL, GP});
          offset_expr.X_add_number += 4;
          macro_build(nullptr, &icnt, &offset_expr, "lwc1", "T,o(b)",
                      {be ? treg : treg + 1, MOX_RELOC_MIPS_LITERAL, GP});
          mips_close_frag();
        }
        return;
      }
      // A literal elsewhere needs its address in $at first: the GOT entry for SVR4 PIC, otherwise
      // the rounded upper half. The low half then goes into the accesses.
      if (mips_pic == SVR4_PIC)
        macro_build(nullptr, &icnt, &offset_expr, load_word_name(), "t,o(b)",
                    {AT, MOX_RELOC_MIPS_GOT16, GP});
      else
        macro_build_lui(nullptr, &icnt, &offset_expr, AT);
      if (mips_opts.isa >= 2) {
        macro_build(nullptr, &icnt, &offset_expr, "ldc1", "T,o(b)", {treg, MOX_RELOC_LO16, AT});
      } else {
        macro_build(nullptr, &icnt, &offset_expr, "lwc1", "T,o(b)",
                    {be ? treg + 1 : treg, MOX_RELOC_LO16, AT});
        offset_expr.X_add_number += 4;
        macro_build(nullptr, &icnt, &offset_expr, "lwc1", "T,o(b)",
                    {be ? treg : treg + 1, MOX_RELOC_LO16, AT});
      }
      mips_close_frag();
      break;
    }

    case m_li_ss: {
      // Constants go through $at into the float register; others are read from a literal relative
      // to gp without $at.
      if (imm_expr.X_op == O_constant) {
        load_register(&icnt, AT, &imm_expr, false);
        macro_build(nullptr, &icnt, nullptr, "mtc1", "t,G", {AT, treg});
        mips_macro_used_at = true;
        break;
      }
      macro_build(nullptr, &icnt, &offset_expr, "lwc1", "T,o(b)", {treg, MOX_RELOC_MIPS_LITERAL, GP});
      return;
    }

    // j holds an absolute address, which position-independent code cannot have, so a pc-relative
    // branch takes its place.
    case m_j_a:
      if (mips_pic == NO_PIC)
        macro_build(nullptr, &icnt, &offset_expr, "j", "a", {});
      else
        macro_build(nullptr, &icnt, &offset_expr, "b", "p", {});
      return;

    case m_jal:
    case m_jal_2: {
      int d = mask == m_jal ? RA : dreg;
      if (mips_pic == NO_PIC || mips_pic == EMBEDDED_PIC) {
        macro_build(nullptr, &icnt, nullptr, "jalr", "d,s", {d, sreg});
        return;
      }
      // Under SVR4 PIC the called function works out its gp from $25, so a call through another
      // register is worth a warning. The code is emitted as written.
      if (sreg != PIC_CALL_REG) yomp_warn("MIPS PIC call to register other than $25");
      macro_build(nullptr, &icnt, nullptr, "jalr", "d,s", {d, sreg});
      // The callee may change gp, so it is reloaded from the stack slot after the call. The offset
      // is negative until a slot has been set, and then no reload can be emitted.
      if (mips_cprestore_offset < 0) {
        yomp_warn("No .cprestore pseudo-op used in PIC code");
      } else {
        expression e{};
        set_constant(&e, mips_cprestore_offset);
        macro_build(nullptr, &icnt, &e, load_word_name(), "t,o(b)", {GP, MOX_RELOC_LO16, mips_frame_reg});
      }
      return;
    }

    case m_jal_a:
      // A constant target is an absolute address even in PIC code.
      if (mips_pic == NO_PIC || offset_expr.X_op == O_constant) {
        macro_build(nullptr, &icnt, &offset_expr, "jal", "a", {});
      } else if (mips_pic == EMBEDDED_PIC) {
        macro_build(nullptr, &icnt, &offset_expr, "bal", "p", {});
      } else {
        frag_grow(4);
        // Loads the function address into $25, where the callee expects it. As with other GOT
        // loads, the alternative adds the low half for a symbol whose entry is not complete.
        macro_build(nullptr, &icnt, &offset_expr, load_word_name(), "t,o(b)",
                    {PIC_CALL_REG, MOX_RELOC_MIPS_CALL16, GP});
        macro_build(nullptr, &icnt, nullptr, "nop", "", {});
        char *p = frag_var(rs_machine_dependent, 4, 0, RELAX_ENCODE(0, 4, -8, 0, false, false),
                           offset_expr.X_add_symbol, 0, nullptr);
        macro_build(p, &icnt, &offset_expr, addiu_name(), "t,r,j",
                    {PIC_CALL_REG, PIC_CALL_REG, MOX_RELOC_LO16});
        macro_build(nullptr, &icnt, nullptr, "jalr", "s", {PIC_CALL_REG});
        if (mips_cprestore_offset < 0) {
          yomp_warn("No .cprestore pseudo-op used in PIC code");
        } else {
          // Under noreorder nobody fills the delay slot of the jalr. Without this nop the reload
          // of gp would sit in it and run before the callee does.
          if (mips_opts.noreorder) macro_build(nullptr, &icnt, nullptr, "nop", "", {});
          expression e{};
          set_constant(&e, mips_cprestore_offset);
          macro_build(nullptr, &icnt, &e, load_word_name(), "t,o(b)", {GP, MOX_RELOC_LO16, mips_frame_reg});
        }
      }
      return;

    case m_trunc_w_d: case m_trunc_w_s: {
      // Changes the rounding mode for a single conversion. treg is a scratch register named by the
      // user and keeps the old control word until the end, while $at carries the changed one.
      mips_noreorder_begin();
      macro_build(nullptr, &icnt, nullptr, "cfc1", "t,G", {treg, 31});
      macro_build(nullptr, &icnt, nullptr, "cfc1", "t,G", {treg, 31});
      macro_build(nullptr, &icnt, nullptr, "nop", "", {});
      // ori with 3 sets both rounding bits and xori with 2 clears the upper one, which leaves 01,
      // rounding towards zero, whatever was there before. The other control bits stay.
      expr1.X_add_number = 3;
      macro_build(nullptr, &icnt, &expr1, "ori", "t,r,i", {AT, treg, MOX_RELOC_LO16});
      expr1.X_add_number = 2;
      macro_build(nullptr, &icnt, &expr1, "xori", "t,r,i", {AT, AT, MOX_RELOC_LO16});
      macro_build(nullptr, &icnt, nullptr, "ctc1", "t,G", {AT, 31});
      macro_build(nullptr, &icnt, nullptr, "nop", "", {});
      // The float target sits in bits 6 to 10 of the macro's opcode and the source in the dreg
      // field, as the treg field is taken by the scratch register.
      macro_build(nullptr, &icnt, nullptr, mask == m_trunc_w_d ? "cvt.w.d" : "cvt.w.s", "D,S",
                  {static_cast<int>((ip->insn_opcode >> 6) & 0x1f), dreg});
      // Puts the saved control word back, so the code that follows keeps its own rounding mode.
      macro_build(nullptr, &icnt, nullptr, "ctc1", "t,G", {treg, 31});
      macro_build(nullptr, &icnt, nullptr, "nop", "", {});
      mips_noreorder_end();
      mips_macro_used_at = true;
      break;
    }

    case m_ulh_ob: case m_ulhu_ob: {
      // The second byte is at offset + 1, which must still fit: 0x7ffe is the last offset allowed.
      if (offset_expr.X_add_number >= 0x7fff) {
        yomp_bad("operand overflow");
        return;
      }
      // The sign comes from the upper byte alone, so only that load differs between the two
      // macros. The lower byte is read with lbu, or its sign bits would spoil the or.
      const char *lb = mask == m_ulh_ob ? "lb" : "lbu";
      expression high = offset_expr;
      if (!be) high.X_add_number += 1;
      expression low = offset_expr;
      if (be) low.X_add_number += 1;
      // A load into the base register reads the other byte first, while the base lasts.
      if (treg == breg) {
        macro_build(nullptr, &icnt, &low, "lbu", "t,o(b)", {AT, MOX_RELOC_LO16, breg});
        macro_build(nullptr, &icnt, &high, lb, "t,o(b)", {treg, MOX_RELOC_LO16, breg});
      } else {
        macro_build(nullptr, &icnt, &high, lb, "t,o(b)", {treg, MOX_RELOC_LO16, breg});
        macro_build(nullptr, &icnt, &low, "lbu", "t,o(b)", {AT, MOX_RELOC_LO16, breg});
      }
      // Moves the upper byte into place and merges the lower: 0x12 and 0x34 give 0x1234.
      macro_build(nullptr, &icnt, nullptr, "sll", "d,w,<", {treg, treg, 8});
      macro_build(nullptr, &icnt, nullptr, "or", "d,v,t", {treg, treg, AT});
      mips_macro_used_at = true;
      break;
    }
    case m_ulw_ob: case m_uld_ob: case m_usw_ob: case m_usd_ob: {
      const bool dw = mask == m_uld_ob || mask == m_usd_ob;
      const bool st = mask == m_usw_ob || mask == m_usd_ob;
      const int k = dw ? 7 : 3;
      // The last byte is at offset + k, so with k = 3 the largest offset is 0x7ffc, and 0x7ffc + 3
      // = 0x7fff just fits.
      if (offset_expr.X_add_number >= 0x8000 - k) {
        yomp_bad("operand overflow");
        return;
      }
      const char *left = st ? (dw ? "sdl" : "swl") : (dw ? "ldl" : "lwl");
      const char *right = st ? (dw ? "sdr" : "swr") : (dw ? "ldr" : "lwr");
      // A load into the base register would change the base between its two halves: the
      // value is put together in $at instead.
      const int dest = !st && treg == breg ? AT : treg;
      // The left instruction addresses the most significant byte and the right one the least.
      // Big-endian puts them at offset and offset + k, little-endian the other way round.
      expression e = offset_expr;
      if (!be) e.X_add_number += k;
      macro_build(nullptr, &icnt, &e, left, "t,o(b)", {dest, MOX_RELOC_LO16, breg});
      e = offset_expr;
      if (be) e.X_add_number += k;
      macro_build(nullptr, &icnt, &e, right, "t,o(b)", {dest, MOX_RELOC_LO16, breg});
      if (dest == treg) return;
      macro_build(nullptr, &icnt, nullptr, "move", "d,s", {treg, AT});
      mips_macro_used_at = true;
      break;
    }
    case m_ush_ob: {
      if (offset_expr.X_add_number >= 0x7fff) {
        yomp_bad("operand overflow");
        return;
      }
      expression e = offset_expr;
      if (be) e.X_add_number += 1;
      macro_build(nullptr, &icnt, &e, "sb", "t,o(b)", {treg, MOX_RELOC_LO16, breg});
      // The upper byte goes through $at, so the value in treg is still intact after the store.
      macro_build(nullptr, &icnt, nullptr, "srl", "d,w,<", {AT, treg, 8});
      e = offset_expr;
      if (!be) e.X_add_number += 1;
      macro_build(nullptr, &icnt, &e, "sb", "t,o(b)", {AT, MOX_RELOC_LO16, breg});
      mips_macro_used_at = true;
      break;
    }
    case m_ulh_ab: case m_ulhu_ab: {
      unaligned_address(&icnt, breg);
      expression e{};
      // The address is in $at with no further register free. The upper byte is therefore loaded
      // into treg first, and the lower byte replaces the address last, when it is no longer
      // needed.
      set_constant(&e, be ? 0 : 1);
      macro_build(nullptr, &icnt, &e, mask == m_ulh_ab ? "lb" : "lbu", "t,o(b)", {treg, MOX_RELOC_LO16, AT});
      set_constant(&e, be ? 1 : 0);
      macro_build(nullptr, &icnt, &e, "lbu", "t,o(b)", {AT, MOX_RELOC_LO16, AT});
      macro_build(nullptr, &icnt, nullptr, "sll", "d,w,<", {treg, treg, 8});
      macro_build(nullptr, &icnt, nullptr, "or", "d,v,t", {treg, treg, AT});
      mips_macro_used_at = true;
      break;
    }
    case m_ulw_ab: case m_uld_ab: case m_usw_ab: case m_usd_ab: {
      const bool dw = mask == m_uld_ab || mask == m_usd_ab;
      const bool st = mask == m_usw_ab || mask == m_usd_ab;
      const int k = dw ? 7 : 3;
      // With the address in $at, treg may be the same register as breg: the base has been read
      // before the first half changes it.
      unaligned_address(&icnt, breg);
      const char *left = st ? (dw ? "sdl" : "swl") : (dw ? "ldl" : "lwl");
      const char *right = st ? (dw ? "sdr" : "swr") : (dw ? "ldr" : "lwr");
      expression e{};
      set_constant(&e, be ? 0 : k);
      macro_build(nullptr, &icnt, &e, left, "t,o(b)", {treg, MOX_RELOC_LO16, AT});
      set_constant(&e, be ? k : 0);
      macro_build(nullptr, &icnt, &e, right, "t,o(b)", {treg, MOX_RELOC_LO16, AT});
      mips_macro_used_at = true;
      break;
    }
    case m_ush_ab: {
      // $at holds the address, so there is no spare register for the upper byte. treg is shifted
      // in place and rebuilt afterwards from the byte just stored: 0xabcd1234 becomes 0xabcd12,
      // then 0xabcd1200, and the or with 0x34 restores it.
      unaligned_address(&icnt, breg);
      expression e{};
      set_constant(&e, be ? 1 : 0);
      macro_build(nullptr, &icnt, &e, "sb", "t,o(b)", {treg, MOX_RELOC_LO16, AT});
      macro_build(nullptr, &icnt, nullptr, "srl", "d,w,<", {treg, treg, 8});
      set_constant(&e, be ? 0 : 1);
      macro_build(nullptr, &icnt, &e, "sb", "t,o(b)", {treg, MOX_RELOC_LO16, AT});
      set_constant(&e, be ? 1 : 0);
      macro_build(nullptr, &icnt, &e, "lbu", "t,o(b)", {AT, MOX_RELOC_LO16, AT});
      macro_build(nullptr, &icnt, nullptr, "sll", "d,w,<", {treg, treg, 8});
      macro_build(nullptr, &icnt, nullptr, "or", "d,v,t", {treg, treg, AT});
      mips_macro_used_at = true;
      break;
    }

    case m_cop0: case m_cop1: case m_cop2: case m_cop3: {
      const char *s = mask == m_cop0 ? "c0" : mask == m_cop1 ? "c1" : mask == m_cop2 ? "c2" : "c3";
      // The low 25 bits pass unchanged as the coprocessor operation.
      macro_build(nullptr, &icnt, nullptr, s, "C", {static_cast<int>(ip->insn_opcode & 0x1ffffff)});
      return;
    }

    default:
      mips_internal_error();
  }
  done_at();
}

// The MIPS16 counterpart of macro. Register fields have three bits, and the instructions go
// through macro_build, which hands them to mips16_macro_build. Comparisons leave their result in
// the T register, which bteqz and btnez test, so no scratch register is named and no $at warning
// is needed.
void mips16_macro(mips_built_insn *ip) {
  const int mask = static_cast<int>(ip->insn_mo->mask);
  const int xreg = static_cast<int>((ip->insn_opcode >> 8) & 7);
  const int yreg = static_cast<int>((ip->insn_opcode >> 5) & 7);
  const int zreg = static_cast<int>((ip->insn_opcode >> 2) & 7);
  int icnt = 0;
  expression expr1{};
  set_constant(&expr1, 1);
  switch (mask) {
    case m_ddiv: case m_ddivu: case m_div: case m_divu:
    case m_drem: case m_dremu: case m_rem: case m_remu: {
      const char *op = (mask == m_ddiv || mask == m_drem)     ? "ddiv"
                       : (mask == m_ddivu || mask == m_dremu) ? "ddivu"
                       : (mask == m_div || mask == m_rem)     ? "div"
                                                              : "divu";
      const bool rem = mask == m_drem || mask == m_dremu || mask == m_rem || mask == m_remu;
      mips_noreorder_begin();
      // The division comes first and the test after it. These branches have no delay slot, so
      // expr1 = 2 skips exactly the two-byte break when the divisor is not zero.
      macro_build(nullptr, &icnt, nullptr, op, "0,x,y", {xreg, yreg});
      expr1.X_add_number = 2;
      macro_build(nullptr, &icnt, &expr1, "bnez", "x,p", {yreg});
      macro_build(nullptr, &icnt, nullptr, "break", "6", {7});
      mips_noreorder_end();
      macro_build(nullptr, &icnt, nullptr, rem ? "mfhi" : "mflo", "x", {zreg});
      return;
    }
    case m_dmul: case m_mul:
      macro_build(nullptr, &icnt, nullptr, mask == m_dmul ? "dmultu" : "multu", "x,y", {xreg, yreg});
      macro_build(nullptr, &icnt, nullptr, "mflo", "x", {zreg});
      return;
    // Subtraction is built as the addition of the negated constant, so the number must be known: a
    // symbol cannot be negated here. The two cases below do the same for the forms with fewer
    // registers.
    case m_dsubu_i: case m_subu_i: {
      if (imm_expr.X_op != O_constant) yomp_bad("Unsupported large constant");
      imm_expr.X_add_number = -imm_expr.X_add_number;
      macro_build(nullptr, &icnt, &imm_expr, mask == m_subu_i ? "addiu" : "daddiu", "y,x,4", {yreg, xreg});
      return;
    }
    case m_subu_i_2:
      if (imm_expr.X_op != O_constant) yomp_bad("Unsupported large constant");
      imm_expr.X_add_number = -imm_expr.X_add_number;
      macro_build(nullptr, &icnt, &imm_expr, "addiu", "x,k", {xreg});
      return;
    case m_dsubu_i_2:
      if (imm_expr.X_op != O_constant) yomp_bad("Unsupported large constant");
      imm_expr.X_add_number = -imm_expr.X_add_number;
      macro_build(nullptr, &icnt, &imm_expr, "daddiu", "y,j", {yreg});
      return;
    case m_beq: case m_bne:
      // cmp leaves T zero when both registers are equal, so bteqz stands for equal and btnez for
      // not equal.
      macro_build(nullptr, &icnt, nullptr, "cmp", "x,y", {xreg, yreg});
      macro_build(nullptr, &icnt, &offset_expr, mask == m_beq ? "bteqz" : "btnez", "p", {});
      return;
    case m_beq_i: case m_bne_i:
      macro_build(nullptr, &icnt, &imm_expr, "cmpi", "x,U", {xreg});
      macro_build(nullptr, &icnt, &offset_expr, mask == m_beq_i ? "bteqz" : "btnez", "p", {});
      return;
    case m_blt: case m_bltu: case m_bge: case m_bgeu: {
      bool u = mask == m_bltu || mask == m_bgeu;
      // T is 1 for less. Less branches on T not zero, at or above on T zero.
      macro_build(nullptr, &icnt, nullptr, u ? "sltu" : "slt", "x,y", {xreg, yreg});
      macro_build(nullptr, &icnt, &offset_expr, (mask == m_blt || mask == m_bltu) ? "btnez" : "bteqz", "p", {});
      return;
    }
    case m_bgt: case m_bgtu: case m_ble: case m_bleu: {
      bool u = mask == m_bgtu || mask == m_bleu;
      // The operands are swapped, so T means xreg > yreg. Greater then tests for not zero, less or
      // equal for zero.
      macro_build(nullptr, &icnt, nullptr, u ? "sltu" : "slt", "x,y", {yreg, xreg});
      macro_build(nullptr, &icnt, &offset_expr, (mask == m_bgt || mask == m_bgtu) ? "btnez" : "bteqz", "p", {});
      return;
    }
    case m_blt_i: case m_bltu_i: case m_bge_i: case m_bgeu_i: {
      bool u = mask == m_bltu_i || mask == m_bgeu_i;
      macro_build(nullptr, &icnt, &imm_expr, u ? "sltiu" : "slti", "x,8", {xreg});
      macro_build(nullptr, &icnt, &offset_expr, (mask == m_blt_i || mask == m_bltu_i) ? "btnez" : "bteqz", "p", {});
      return;
    }
    case m_bgt_i: case m_bgtu_i: case m_ble_i: case m_bleu_i: {
      if (imm_expr.X_op != O_constant) yomp_bad("Unsupported large constant");
      // Only "less than constant" exists, so s > n is tested as not (s < n + 1). For bgt with 5
      // that is slti with 6 and a bteqz.
      imm_expr.X_add_number = static_cast<offsetT>(static_cast<valueT>(imm_expr.X_add_number) + 1);
      bool u = mask == m_bgtu_i || mask == m_bleu_i;
      macro_build(nullptr, &icnt, &imm_expr, u ? "sltiu" : "slti", "x,8", {xreg});
      macro_build(nullptr, &icnt, &offset_expr, (mask == m_bgt_i || mask == m_bgtu_i) ? "bteqz" : "btnez", "p", {});
      return;
    }
    case m_abs:
      // xreg is the target and yreg the source. The sign goes into T before the move, which leaves
      // T as it is, and bteqz then skips the two-byte neg when the source is not negative.
      expr1.X_add_number = 0;
      macro_build(nullptr, &icnt, &expr1, "slti", "x,8", {yreg});
      // This form of move takes its source as a full register number, so the three-bit one is
      // translated through the table first.
      if (xreg != yreg)
        macro_build(nullptr, &icnt, nullptr, "move", "y,X", {xreg, mips16_to_32_reg[yreg]});
      expr1.X_add_number = 2;
      macro_build(nullptr, &icnt, &expr1, "bteqz", "p", {});
      macro_build(nullptr, &icnt, nullptr, "neg", "x,w", {xreg, xreg});
      return;
    default:
      mips_internal_error();
  }
}

// Answers whether a symbol needs the full address (1) or may be reached from gp (0). Expansions
// ask with before_relaxing set, when the symbol may still be undefined, and a hopeful 0 there
// costs only a variant frag. Without the flag an undefined symbol of unknown size counts as far
// away.
int nopic_need_relax(symbol_entry *sym, int before_relaxing) {
  if (sym == nullptr) return 0;
  // These names always get the full address, whatever size or section they have, and are tested
  // before anything else.
  static constexpr const char *full_names[] = {"eprol",  "etext", "_gp",  "edata",   "_fbss",
                                               "_fdata", "_ftext", "end", "_gp_disp"};
  const char *symname = S_GET_NAME(sym);
  for (const char *n : full_names)
    if (std::strcmp(symname, n) == 0) return 1;
  if (!S_IS_DEFINED(sym) || S_IS_COMMON(sym)) {
    // A symbol without a section of its own here is judged by size: one no larger than the -G
    // limit is expected in the gp area. A recorded external size comes first, and the symbol's
    // value is used in its place when it is not zero.
    valueT ext_size = sym->sy_obj.ecoff_extern_size;
    if (ext_size != 0 && ext_size <= static_cast<valueT>(g_switch_value)) return 0;
    // Nothing is known about the size yet, so the short form is kept possible. After all symbols
    // have been read the same symbol falls through to the answer 1.
    if (before_relaxing && ext_size == 0 && S_GET_VALUE(sym) == 0) return 0;
    valueT v = S_GET_VALUE(sym);
    if (v != 0 && v <= static_cast<valueT>(g_switch_value)) return 0;
    return 1;
  }
  // A defined symbol is decided by its section alone: only .sdata and .sbss are reached from gp.
  const char *segname = S_GET_SEGMENT(sym)->name;
  return std::strcmp(segname, ".sdata") != 0 && std::strcmp(segname, ".sbss") != 0;
}
