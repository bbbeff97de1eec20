// Shrinking of DW_CFA_advance_loc4 in ".eh_frame", driven through emit_expr on the
// assembler core: constant deltas rewritten at once, a label difference as an eh_frame
// frag that relaxation sizes and conversion writes.
#include <gtest/gtest.h>

#include <string>

#include "assembler/ehopt.h"
#include "core_fixture.h"

testing::Environment *const core_environment = testing::AddGlobalTestEnvironment(new CoreEnvironment);

namespace {

void emit(offsetT value, unsigned size) {
  expression e{};
  e.X_op = O_constant;
  e.X_add_number = value;
  emit_expr(&e, size);
}

// The fixed bytes of a section's first chain, as hexadecimal text.
std::string section_bytes(segT seg) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (frag *f = seg_info(seg)->frchainP->frch_root; f; f = f->fr_next) {
    offsetT n = f == frag_now ? static_cast<offsetT>(frag_now_fix()) : f->fr_fix;
    for (offsetT i = 0; i < n; ++i) {
      unsigned char b = static_cast<unsigned char>(f->fr_literal[i]);
      text += digits[b >> 4];
      text += digits[b & 15];
    }
  }
  return text;
}

// ".eh_frame" with its CIE: length, id 0, version 1, augmentation "eh" with its pointer,
// code alignment 4, data alignment -4, return register 31. Made once per process.
segT start_eh_frame() {
  static bool made;
  segT eh = subseg_new(".eh_frame", 0);
  if (made) return eh;
  made = true;
  emit(0x18, 4);
  emit(0, 4);
  emit(1, 1);
  emit('e', 1);
  emit('h', 1);
  emit(0, 1);
  emit(0, 4);
  emit(4, 1);
  emit(0x7c, 1);
  emit(31, 1);
  return eh;
}

// One run, in order: the code alignment is read once from the first CIE.
TEST(EhFrame, AdvancesShrinkOnlyInEhFrame) {
  subseg_set(data_section, 0);
  emit(4, 1);
  emit(8, 4);
  EXPECT_EQ(section_bytes(data_section), "0400000008");

  segT eh = start_eh_frame();
  const std::string cie = "00000018" "00000000" "01" "656800" "00000000" "04" "7c" "1f";
  EXPECT_EQ(section_bytes(eh), cie);
  EXPECT_EQ(eh_frame_code_alignment(), 4);

  flag_traditional_format = 1;
  emit(4, 1);
  emit(8, 4);
  flag_traditional_format = 0;
  std::string expect = cie + "0400000008";
  EXPECT_EQ(section_bytes(eh), expect);

  struct row {
    offsetT delta;
    const char *bytes;
  };
  const row rows[] = {
      {8, "42"},            // folded into the opcode: 0x40 + 8 / 4
      {6, "0206"},          // not a multiple of 4: one byte
      {1000, "0303e8"},     // two bytes
      {252, "7f"},          // the largest folded delta (63 x 4)
      {256, "030100"},      // 64 x 4 no longer folds
      {0x12345, "0400012345"},
  };
  for (const row &r : rows) {
    emit(4, 1);
    emit(r.delta, 4);
    expect += r.bytes;
    EXPECT_EQ(section_bytes(eh), expect) << r.delta;
  }

  // Another value between the opcode and the delta ends the pattern.
  emit(4, 1);
  emit(1, 1);
  emit(8, 4);
  expect += "040100000008";
  EXPECT_EQ(section_bytes(eh), expect);
}

TEST(EhFrame, LabelDifferenceRelaxesToTheShortestForm) {
  subseg_set(text_section, 0);
  frag_more(16);
  symbol_entry *l1 = symbol_new("L1", text_section, 0, frag_now);
  symbol_entry *l2 = symbol_new("L2", text_section, 16, frag_now);

  segT eh = start_eh_frame();
  emit(4, 1);
  frag *opcode_frag = frag_now;
  valueT opcode_at = frag_now_fix() - 1;
  expression e{};
  e.X_op = O_subtract;
  e.X_add_symbol = l2;
  e.X_op_symbol = l1;
  emit_expr(&e, 4);

  frag *f = seg_info(eh)->frchainP->frch_root;
  while (f && f->fr_type != rs_eh_frame) f = f->fr_next;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(eh_frame_estimate_size_before_relax(f), 0);
  EXPECT_EQ(eh_frame_relax_frag(f), 0);
  offsetT fixed = f->fr_fix;
  eh_frame_convert_frag(f);
  EXPECT_EQ(f->fr_type, rs_fill);
  EXPECT_EQ(f->fr_fix, fixed);
  EXPECT_EQ(static_cast<unsigned char>(opcode_frag->fr_literal[opcode_at]), 0x44);

  // A delta of 400 bytes needs the two-byte form, written in target byte order.
  symbol_entry *l3 = symbol_new("L3", text_section, 400, frag_now);
  emit(4, 1);
  opcode_frag = frag_now;
  opcode_at = frag_now_fix() - 1;
  e.X_add_symbol = l3;
  emit_expr(&e, 4);
  frag *g = f->fr_next;
  while (g && g->fr_type != rs_eh_frame) g = g->fr_next;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(eh_frame_estimate_size_before_relax(g), 2);
  fixed = g->fr_fix;
  eh_frame_convert_frag(g);
  EXPECT_EQ(g->fr_fix, fixed + 2);
  EXPECT_EQ(static_cast<unsigned char>(opcode_frag->fr_literal[opcode_at]), 3);
  EXPECT_EQ(static_cast<unsigned char>(g->fr_literal[fixed]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(g->fr_literal[fixed + 1]), 0x90);
}

}  // namespace
