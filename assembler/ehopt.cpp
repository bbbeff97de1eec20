// Shrinking of DW_CFA_advance_loc4 in ".eh_frame".
//
// A byte 4 stored in ".eh_frame" is remembered with its place; when the next value is a
// 4-byte delta, the opcode byte is rewritten in place and the delta stored shorter (or
// not at all). The code alignment factor comes from the section's first CIE, read once
// out of the frags.
#include "assembler/ehopt.h"

#include <cstring>

#include "assembler/as.h"
#include "assembler/expr.h"
#include "assembler/frags.h"
#include "assembler/messages.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "assembler/write.h"

namespace {

constexpr int DW_CFA_advance_loc = 0x40;
constexpr int DW_CFA_advance_loc1 = 0x02;
constexpr int DW_CFA_advance_loc2 = 0x03;
constexpr int DW_CFA_advance_loc4 = 0x04;

// 0: not computed yet; -1: cannot be determined.
int code_alignment;

struct frame_data {
  int saw_advance_loc4;
  frag *loc4_frag;
  valueT loc4_fix;
};
frame_data d;

// A cursor over the fixed bytes of a frag chain.
struct byte_cursor {
  frag *f;
  valueT offset;
  frchain *chain;
};

valueT frag_bytes(const frag *f) {
  return f == frag_now ? frag_now_fix() : static_cast<valueT>(f->fr_fix);
}

// The next byte, or -1 when the chain has run out.
int next_byte(byte_cursor *c) {
  while (c->f != nullptr && c->offset >= frag_bytes(c->f)) {
    c->f = c->f->fr_next;
    c->offset = 0;
  }
  if (c->f == nullptr) return -1;
  return static_cast<unsigned char>(c->f->fr_literal[c->offset++]);
}

// The size of a fix-up that starts at the cursor, else 4.
int pointer_size_at(byte_cursor *c) {
  while (c->f != nullptr && c->offset >= frag_bytes(c->f)) {
    c->f = c->f->fr_next;
    c->offset = 0;
  }
  if (c->f == nullptr) return 4;
  for (fixup *fx = c->chain->fix_root; fx; fx = fx->fx_next)
    if (fx->fx_frag == c->f && static_cast<valueT>(fx->fx_where) == c->offset) return fx->fx_size;
  return 4;
}

int compute_code_alignment() {
  frchain *chain = nullptr;
  for (frchain *fc = frchain_root; fc; fc = fc->frch_next)
    if (fc->frch_subseg == 0 && fc->frch_seg->name && std::strcmp(fc->frch_seg->name, ".eh_frame") == 0) {
      chain = fc;
      break;
    }
  if (chain == nullptr || chain->frch_root == nullptr) return -1;
  byte_cursor c = {chain->frch_root, 0, chain};

  for (int i = 0; i < 4; ++i)  // the CIE's length
    if (next_byte(&c) < 0) return -1;
  for (int i = 0; i < 4; ++i)  // the CIE identifier: four zero bytes
    if (next_byte(&c) != 0) return -1;
  if (next_byte(&c) != 1) return -1;  // version

  char augmentation[10];
  int aug_len = 0;
  for (;;) {
    int b = next_byte(&c);
    if (b < 0) return -1;
    if (b == 0) break;
    if (aug_len < 9) augmentation[aug_len++] = static_cast<char>(b);
  }
  augmentation[aug_len] = '\0';
  if (aug_len != 0 && std::strcmp(augmentation, "eh") != 0) return -1;
  if (aug_len != 0) {
    int size = pointer_size_at(&c);
    for (int i = 0; i < size; ++i)
      if (next_byte(&c) < 0) return -1;
  }

  int factor = next_byte(&c);
  if (factor < 1 || factor > 127) return -1;  // one byte of unsigned LEB128
  return factor;
}

bool in_eh_frame() {
  return now_seg != nullptr && now_seg->name != nullptr && std::strcmp(now_seg->name, ".eh_frame") == 0;
}

}  // namespace

int eh_frame_code_alignment() {
  if (code_alignment == 0) code_alignment = compute_code_alignment();
  return code_alignment;
}

int check_eh_frame(expression *exp, unsigned int *size) {
  if (flag_traditional_format) return 0;
  if (!in_eh_frame()) {
    d.saw_advance_loc4 = 0;
    return 0;
  }
  if (*size == 1 && exp->X_op == O_constant && exp->X_add_number == DW_CFA_advance_loc4) {
    // The opcode byte is stored normally; room for it now keeps it where remembered.
    d.saw_advance_loc4 = 1;
    frag_grow(1);
    d.loc4_frag = frag_now;
    d.loc4_fix = frag_now_fix();
    return 0;
  }
  if (!d.saw_advance_loc4) return 0;
  d.saw_advance_loc4 = 0;
  if (*size != 4) return 0;

  if (exp->X_op == O_constant) {
    int ca = eh_frame_code_alignment();
    if (ca <= 0) return 0;
    valueT delta = static_cast<valueT>(exp->X_add_number);
    char *opcode = d.loc4_frag->fr_literal + d.loc4_fix;
    valueT c = static_cast<valueT>(ca);
    if (delta % c == 0 && delta / c < 0x40) {
      *opcode = static_cast<char>(DW_CFA_advance_loc | (delta / c));
      return 1;
    }
    if (delta <= 0xff) {
      *opcode = DW_CFA_advance_loc1;
      *size = 1;
    } else if (delta <= 0xffff) {
      *opcode = DW_CFA_advance_loc2;
      *size = 2;
    }
    return 0;
  }
  if (exp->X_op == O_subtract && exp->X_add_symbol != nullptr && exp->X_op_symbol != nullptr) {
    symbol_entry *delta = make_expr_symbol(exp);
    frag_var(rs_eh_frame, 4, 0, 4, delta, static_cast<offsetT>(d.loc4_fix),
             reinterpret_cast<char *>(d.loc4_frag));
    return 1;
  }
  return 0;
}

int eh_frame_estimate_size_before_relax(frag *f) {
  int ca = eh_frame_code_alignment();
  valueT delta = resolve_symbol_value(f->fr_symbol, 0);
  int size;
  if (ca <= 0)
    size = 4;
  else if (delta % static_cast<valueT>(ca) == 0 && delta / static_cast<valueT>(ca) < 0x40)
    size = 0;
  else if (delta < 0x100)
    size = 1;
  else if (delta <= 0xffff)
    size = 2;
  else
    size = 4;
  f->fr_subtype = static_cast<uint32_t>(size);
  return size;
}

int eh_frame_relax_frag(frag *f) {
  int old_size = static_cast<int>(f->fr_subtype);
  return eh_frame_estimate_size_before_relax(f) - old_size;
}

void eh_frame_convert_frag(frag *f) {
  frag *opfrag = reinterpret_cast<frag *>(f->fr_opcode);
  char *opcode = opfrag->fr_literal + f->fr_offset;
  valueT delta = resolve_symbol_value(f->fr_symbol, 1);
  char *p = f->fr_literal + f->fr_fix;
  switch (f->fr_subtype) {
    case 0: {
      int ca = eh_frame_code_alignment();
      if (ca <= 0 || delta % static_cast<valueT>(ca) != 0 || delta / static_cast<valueT>(ca) >= 0x40)
        yomp_abort("ehopt.cpp", __LINE__, __func__);
      *opcode = static_cast<char>(DW_CFA_advance_loc | (delta / static_cast<valueT>(ca)));
      break;
    }
    case 1:
      if (delta > 0xff) yomp_abort("ehopt.cpp", __LINE__, __func__);
      *opcode = DW_CFA_advance_loc1;
      *p = static_cast<char>(delta);
      break;
    case 2:
      if (delta > 0xffff) yomp_abort("ehopt.cpp", __LINE__, __func__);
      *opcode = DW_CFA_advance_loc2;
      md_number_to_chars(p, delta, 2);
      break;
    case 4:
      md_number_to_chars(p, delta, 4);
      break;
    default:
      yomp_abort("ehopt.cpp", __LINE__, __func__);
  }
  f->fr_fix += static_cast<offsetT>(f->fr_subtype);
  f->fr_type = rs_fill;
  f->fr_var = 0;
  f->fr_offset = 0;
}
