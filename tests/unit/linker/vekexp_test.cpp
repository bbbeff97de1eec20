// Script expressions: section-relative folding in the three phases, the
// location counter rules and the printed form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "linker/vekexp.h"
#include "linker/veklang.h"

namespace {

// Builds expression trees with the exp_ constructors, folds them for a given section, phase and
// location counter, and checks the value together with the section it is relative to. A hand-made
// .text section at 0x1000 stands behind one output section statement, so relative and absolute
// results are easy to tell apart. SetUp renews both for each test, because some tests mark the
// section as processed or give it a size. The last part prints trees through config.map_file into
// memory.
class Vekexp : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program_name = "vek";
    lang_init();
    // The section is a plain member with no constructor of its own, so it is zeroed before the
    // name and address are set.
    std::memset(&text_sec, 0, sizeof text_sec);
    text_sec.name = ".text";
    text_sec.vma = 0x1000;
    text = lang_output_section_statement_lookup(".text");
    text->output_section = &text_sec;
  }
  mox_section text_sec;
  lang_output_section_stmt *text = nullptr;
};

exp_node *n(const char *name) { return exp_nameop(NAME, name); }
exp_node *i(mox_vma v) { return exp_intop(v); }

TEST_F(Vekexp, ValuesAreRelativeToTheCurrentSection) {
  exp_result r = exp_fold_tree_no_dot(i(0x100), text, lang_allocating_phase_enum);
  EXPECT_TRUE(r.valid);
  // A plain number inside .text counts as an offset from its start, so the value stays 0x100 and
  // stands for address 0x1100.
  EXPECT_EQ(r.section, text);
  EXPECT_EQ(r.value, 0x100u);
  r = exp_fold_tree_no_dot(i(0x100), abs_output_section, lang_allocating_phase_enum);
  EXPECT_EQ(r.section, abs_output_section);
}

TEST_F(Vekexp, DotAndAlign) {
  mox_vma dot = 0x1001;
  // 0x1001 rounded up to a multiple of 8 is 0x1008; at the top level the result stays absolute.
  exp_result r = exp_fold_tree(exp_unop(ALIGN_K, i(8)), abs_output_section,
                               lang_allocating_phase_enum, dot, &dot);
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.value, 0x1008u);
  // Inside a section the result is an offset from the section's start.
  r = exp_fold_tree(exp_unop(ALIGN_K, i(8)), text, lang_allocating_phase_enum, 0x1001, nullptr);
  EXPECT_EQ(r.section, text);
  // The same address, 0x1008, less the section's start at 0x1000.
  EXPECT_EQ(r.value, 8u);
  r = exp_fold_tree(n("."), text, lang_final_phase_enum, 0x1010, nullptr);
  // The location counter is passed as an address, and 0x1010 - 0x1000 gives the offset 0x10.
  EXPECT_EQ(r.value, 0x10u);
  EXPECT_EQ(r.section, text);
  // Not valid while the script is read.
  EXPECT_FALSE(exp_fold_tree(n("."), text, lang_first_phase_enum, 0, nullptr).valid);
  EXPECT_FALSE(exp_fold_tree(exp_unop(ALIGN_K, i(8)), text, lang_first_phase_enum, 0, nullptr).valid);
  // NEXT only while sizing.
  r = exp_fold_tree(exp_unop(NEXT, i(0x100)), abs_output_section, lang_allocating_phase_enum,
                    0x1234, nullptr);
  // 0x1234 rounded up to a multiple of 0x100.
  EXPECT_EQ(r.value, 0x1300u);
  EXPECT_FALSE(exp_fold_tree(exp_unop(NEXT, i(0x100)), abs_output_section,
                             lang_final_phase_enum, 0x1234, nullptr).valid);
}

TEST_F(Vekexp, SectionRules) {
  // Two offsets in one section: their difference stays in the section.
  exp_node *dot = n(".");
  exp_result r = exp_fold_tree(exp_binop('-', dot, i(4)), text, lang_allocating_phase_enum,
                               0x1010, nullptr);
  EXPECT_EQ(r.section, text);
  // The counter is at offset 0x10 in .text, and 0x10 - 4 = 0xc.
  EXPECT_EQ(r.value, 0xcu);
  // An absolute left operand of "+" swaps with the relative right one.
  exp_node *sum = exp_binop('+', exp_unop(ABSOLUTE, i(0x20)), n("."));
  r = exp_fold_tree(sum, text, lang_allocating_phase_enum, 0x1010, nullptr);
  EXPECT_EQ(r.section, text);
  // ABSOLUTE turns offset 0x20 into 0x1020. After the swap that number is added as it is to the
  // counter's offset 0x10, giving 0x1030 relative to .text.
  EXPECT_EQ(r.value, 0x1020u + 0x10u);
  // At top level both operands are made absolute.
  text->processed = true;
  // ADDR yields offset 0 in .text; doubled as it stands it would be 0, but made absolute first it
  // is 0x1000 * 2 = 0x2000. The section must be marked as processed beforehand, as ADDR is
  // otherwise refused as a forward reference in this phase.
  r = exp_fold_tree(exp_binop('*', exp_nameop(ADDR, ".text"), i(2)), abs_output_section,
                    lang_allocating_phase_enum, 0, nullptr);
  EXPECT_EQ(r.section, abs_output_section);
  EXPECT_EQ(r.value, 0x2000u);
  // Unary minus works on the absolute value.
  r = exp_fold_tree(exp_unop('-', n(".")), text, lang_allocating_phase_enum, 0x10, nullptr);
  // The counter is at address 0x10, below the section's start, and negating that address wraps
  // around in 32 bits.
  EXPECT_EQ(r.value, 0xfffffff0u);
  EXPECT_EQ(r.section, abs_output_section);
}

TEST_F(Vekexp, AssignmentsToDot) {
  mox_vma dot = 0x1004;
  exp_fold_tree(exp_assop('=', ".", exp_binop('+', n("."), i(0x10))), text,
                lang_allocating_phase_enum, dot, &dot);
  // The counter's offset 4 plus 0x10 is 0x14, which is added to the section's start and written
  // back through the pointer.
  EXPECT_EQ(dot, 0x1014u);
  // ABSOLUTE(0x100) in a section at 0x1000 is 0x1100; dot takes it as an offset.
  dot = 0x1000;
  exp_fold_tree(exp_assop('=', ".", exp_unop(ABSOLUTE, i(0x100))), text,
                lang_allocating_phase_enum, dot, &dot);
  // 0x1100 is taken as an offset once more, so the start is added twice: 0x1000 + 0x1100 = 0x2100.
  EXPECT_EQ(dot, 0x2100u);
  // At top level dot is absolute and may move back.
  dot = 0x5000;
  exp_fold_tree(exp_assop('=', ".", i(0x100)), abs_output_section, lang_final_phase_enum, dot,
                &dot);
  EXPECT_EQ(dot, 0x100u);
  // In the final phase inside a section it does nothing.
  dot = 0x1004;
  exp_fold_tree(exp_assop('=', ".", i(0x100)), text, lang_final_phase_enum, dot, &dot);
  EXPECT_EQ(dot, 0x1004u);
}

TEST_F(Vekexp, DotErrors) {
  mox_vma dot = 0x1004;
  // Inside .text a 0 means its start, 0x1000, which lies behind the counter at 0x1004; moving back
  // is fatal here, unlike at the top level.
  EXPECT_EXIT(exp_fold_tree(exp_assop('=', ".", i(0)), text, lang_allocating_phase_enum, dot,
                            &dot),
              testing::ExitedWithCode(1),
              "cannot move location counter backwards \\(from 00001004 to 00001000\\)");
  EXPECT_EXIT(exp_fold_tree(exp_provide(".", i(0)), text, lang_allocating_phase_enum, dot, &dot),
              testing::ExitedWithCode(1), "can not PROVIDE assignment to location counter");
  EXPECT_EXIT(exp_fold_tree(exp_assop('=', ".", nullptr), text, lang_allocating_phase_enum, dot,
                            &dot),
              testing::ExitedWithCode(1), "invalid assignment to location counter");
  // A null section stands for an assignment made outside of SECTIONS, where the counter has no
  // meaning.
  EXPECT_EXIT(exp_fold_tree(exp_assop('=', ".", i(4)), nullptr, lang_allocating_phase_enum, dot,
                            &dot),
              testing::ExitedWithCode(1), "assignment to location counter invalid outside of SECTION");
}

TEST_F(Vekexp, DivisionByZeroIsFatal) {
  // No fold call is needed: an operation on two constants is worked out while the tree is built,
  // so exp_binop itself ends the process.
  EXPECT_EXIT(exp_binop('/', i(7), i(0)), testing::ExitedWithCode(1), " / by zero");
  EXPECT_EXIT(exp_binop('%', i(7), i(0)), testing::ExitedWithCode(1), " % by zero");
}

TEST_F(Vekexp, SectionQueries) {
  EXPECT_EXIT(exp_fold_tree_no_dot(exp_nameop(SIZEOF, ".nosuch"), abs_output_section,
                                   lang_allocating_phase_enum),
              testing::ExitedWithCode(1), "vek: SIZEOF uses undefined section .nosuch");
  EXPECT_EXIT(exp_fold_tree_no_dot(exp_nameop(ADDR, ".text"), abs_output_section,
                                   lang_allocating_phase_enum),
              testing::ExitedWithCode(1), "vek: ADDR forward reference of section .text");
  // From here on ADDR may be asked for. The fatal case above depends on the flag still being
  // false, so the order of these steps matters.
  text->processed = true;
  text_sec.raw_size = 0x40;
  exp_result r = exp_fold_tree_no_dot(exp_nameop(SIZEOF, ".text"), abs_output_section,
                                      lang_allocating_phase_enum);
  EXPECT_EQ(r.value, 0x40u);
  // A size is a plain number and so is absolute, whereas ADDR below stays relative to .text with
  // offset 0.
  EXPECT_EQ(r.section, abs_output_section);
  r = exp_fold_tree_no_dot(exp_nameop(ADDR, ".text"), abs_output_section,
                           lang_allocating_phase_enum);
  EXPECT_EQ(r.section, text);
  EXPECT_EQ(r.value, 0u);
  // Adds the section's start to the offset 0, which gives the real address 0x1000.
  EXPECT_EQ(exp_get_abs_int(exp_nameop(ADDR, ".text"), 0, "x", lang_final_phase_enum), 0x1000u);
  text->load_base = i(0x8000);
  r = exp_fold_tree_no_dot(exp_nameop(LOADADDR, ".text"), abs_output_section,
                           lang_final_phase_enum);
  // With a load base set, LOADADDR gives that value and not the section's own address, 0x1000.
  EXPECT_EQ(r.value, 0x8000u);
}

TEST_F(Vekexp, ValuesForSettings) {
  // A missing expression yields the default passed as the second argument; one that is present
  // overrides it.
  EXPECT_EQ(exp_get_vma(nullptr, 7, "x", lang_first_phase_enum), 7u);
  EXPECT_EQ(exp_get_vma(i(3), 7, "x", lang_first_phase_enum), 3u);
  EXPECT_EQ(exp_get_value_int(nullptr, -1, "x", lang_first_phase_enum), -1);
  // The location counter has no value in the first phase, so a setting that needs a number right
  // away is refused with the name given by the caller.
  EXPECT_EXIT(exp_get_vma(n("."), 0, "origin", lang_first_phase_enum), testing::ExitedWithCode(1),
              "nonconstant expression for origin");
}

// Returns what exp_print_tree writes. The printer has no stream argument and uses config.map_file,
// so that global is pointed at a memory stream for the call.
std::string printed(exp_node *e) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  FILE *saved = config.map_file;
  config.map_file = f;
  exp_print_tree(e);
  // Put back before the stream is closed, so that the global is not left holding a closed stream.
  config.map_file = saved;
  std::fclose(f);
  // Read only after the close, which is when buf and len are final; the text is copied before the
  // buffer is freed.
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST_F(Vekexp, PrintedForm) {
  EXPECT_EQ(printed(i(0x1f)), "0x1f");
  EXPECT_EQ(printed(exp_binop('+', n("."), i(16))), "(.+0x10)");
  EXPECT_EQ(printed(exp_binop(LSHIFT, n("a"), n("b"))), "(a<<b)");
  EXPECT_EQ(printed(exp_assop('=', "x", exp_unop(ALIGN_K, n("y")))), "x=ALIGN(y)");
  EXPECT_EQ(printed(exp_provide("etext", n("."))), "PROVIDE (etext, .)");
  EXPECT_EQ(printed(exp_nameop(SIZEOF, ".data")), "SIZEOF(.data)");
  EXPECT_EQ(printed(exp_nameop(SIZEOF_HEADERS, nullptr)), "SIZEOF_HEADERS");
  // Binary operations are printed in parentheses, the conditional without them.
  EXPECT_EQ(printed(exp_trinop('?', n("c"), n("a"), n("b"))), "c?a:b");
  // MAX_K gets no written form here: the low byte of its token number is printed as a single
  // character between the operands.
  EXPECT_EQ(printed(exp_binop(MAX_K, n("a"), n("b"))), std::string("(a") + char(MAX_K & 0xff) + "b)");
}

}  // namespace
