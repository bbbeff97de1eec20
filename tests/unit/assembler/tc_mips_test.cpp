// The MIPS16 immediate packer: short and extended forms, scales, the shift fields whose
// short 0 means 8, pc-relative halving, and the diagnostics of forced forms.
#include <gtest/gtest.h>

#include <cstdint>

#include "assembler/config/tc-mips-internal.h"
#include "assembler/messages.h"

namespace {

struct immed_case {
  char letter;
  int32_t value;
  bool small, ext;
  uint32_t insn;      // bits or'ed into the instruction halfword
  bool use_extend;
  uint32_t extend;    // the 11 bits after 0xf000
  int errors, warnings;
};

constexpr immed_case cases[] = {
    // 8-bit signed, extended 16-bit signed (addiu x,k).
    {'k', 10, false, false, 0x0a, false, 0, 0, 0},
    {'k', -128, false, false, 0x80, false, 0, 0, 0},
    {'k', 1000, false, false, 0x08, true, 0x3e0, 0, 0},
    {'k', -20000, false, false, 0x00, true, 0x1f6, 0, 0},
    // Scaled by 4: only multiples of 4 up to 255*4 stay short.
    {'V', 64, false, false, 0x10, false, 0, 0, 0},
    {'V', 1020, false, false, 0xff, false, 0, 0, 0},
    {'V', 66, false, false, 0x02, true, 0x040, 0, 0},
    {'V', 1024, false, false, 0x00, true, 0x400, 0, 0},
    // Shift amounts: 1..8 short (8 is 0), others in the extend's shift field.
    {'<', 8, false, false, 0x00, false, 0, 0, 0},
    {'<', 3, false, false, 0x0c, false, 0, 0, 0},
    {'<', 20, false, false, 0x00, true, 0x500, 0, 0},
    {'[', 40, false, false, 0x00, true, 0x220, 0, 0},
    // The 15-bit extended form (addiu y,x,4).
    {'4', 7, false, false, 0x07, false, 0, 0, 0},
    {'4', 1000, false, false, 0x08, true, 0x3e0, 0, 0},
    // Branches count halfwords.
    {'p', 100, false, false, 0x32, false, 0, 0, 0},
    {'p', 300, false, false, 0x16, true, 0x080, 0, 0},
    // Forced forms: .t with a value that needs more writes the short form with an error;
    // .e where it is not needed warns; the extended range is still checked.
    {'k', 1000, true, false, 0xe8, false, 0, 1, 0},
    {'k', 10, false, true, 0x0a, true, 0, 0, 1},
    {'U', -1, false, false, 0x1f, true, 0x7ff, 1, 0},
};

TEST(Mips16Immed, PacksEveryForm) {
  for (const immed_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.letter << " " << c.value);
    uint32_t insn = 0;
    bool use_extend = false;
    uint32_t extend = 0;
    int errors = had_errors();
    int warnings = had_warnings();
    mips16_immed("t.s", 1, c.letter, c.value, true, c.small, c.ext, &insn, &use_extend, &extend);
    EXPECT_EQ(insn, c.insn);
    EXPECT_EQ(use_extend, c.use_extend);
    if (c.use_extend) {
      EXPECT_EQ(extend, c.extend);
    }
    EXPECT_EQ(had_errors() - errors, c.errors);
    EXPECT_EQ(had_warnings() - warnings, c.warnings);
  }
}

}  // namespace
