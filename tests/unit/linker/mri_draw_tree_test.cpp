// MRI commands and mri_draw_tree: which output section statements the lists
// become, in which order, with which addresses, types, alignments and wild
// statements.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "linker/mri.h"
#include "linker/veklang.h"
#include "lang_fixture.h"

namespace {

// Issues MRI commands by direct calls, lets mri_draw_tree turn the collected lists into output
// section statements, and compares the result with an expected list. The commands only record
// names, addresses, aliases and alignments, so the draw has to come after them. The tree helper
// flattens the statement list into plain records, which gives each test one readable comparison.
// SetUp rebuilds the linker's globals and the statement tree before each test.
class MriDrawTree : public ::testing::Test {
 protected:
  void SetUp() override { reset_lang_state(); }
};

// What one drawn output section statement says.
struct drawn {
  std::string name;
  std::string address;   // "0x..." for a value, the name for a name node, "" for none
  int sectype;
  std::vector<std::string> wilds;
};

// Reduces an address expression to text for comparison. A section without an address of its own
// shows as ".", the name node of the location counter, and other node kinds become "?", which
// matches no expected address.
std::string describe(const exp_node *e) {
  if (e == nullptr) return "";
  if (e->node_class == etree_value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%x", unsigned(e->value.value));
    return buf;
  }
  if (e->node_class == etree_name && e->name.name != nullptr) return e->name.name;
  return "?";
}

// The output section statements after "*ABS*", in tree order.
std::vector<drawn> tree() {
  std::vector<drawn> out;
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next) {
    if (s->header.kind != lang_output_section_statement_enum) continue;
    lang_output_section_stmt *os = &s->output_section_statement;
    if (os == abs_output_section) continue;
    drawn d{os->name, describe(os->addr_tree), os->sectype, {}};
    for (lang_statement_union *c = os->children.head; c != nullptr; c = c->header.next) {
      // Checked before the wild fields are read, since the members share a union. A null file name
      // means that the pattern applies to every input file.
      EXPECT_EQ(c->header.kind, lang_wild_statement_enum);
      EXPECT_EQ(c->wild_statement.filename, nullptr);
      d.wilds.push_back(c->wild_statement.section_name);
    }
    // These fields have the same values for each drawn section, so they are checked here once and
    // kept out of the record.
    EXPECT_STREQ(os->memspec, "*default*");
    EXPECT_EQ(os->phdrs, nullptr);
    EXPECT_EQ(os->load_base, nullptr);
    EXPECT_EQ(os->fill, 0);
    out.push_back(d);
  }
  return out;
}

// EXPECT_EQ on vectors of drawn needs this operator; it is found because it lives in the same
// namespace as the type.
bool operator==(const drawn &a, const drawn &b) {
  return a.name == b.name && a.address == b.address && a.sectype == b.sectype &&
         a.wilds == b.wilds;
}

// Lets GoogleTest print a readable line for each section when a comparison fails, in place of raw
// bytes.
std::ostream &operator<<(std::ostream &os, const drawn &d) {
  os << d.name << " @" << d.address << " type " << d.sectype << " {";
  for (const std::string &w : d.wilds) os << " " << w;
  return os << " }";
}

TEST_F(MriDrawTree, SectAloneKeepsItsOrder) {
  mri_output_section(".text", exp_intop(0x100));
  mri_output_section(".data", exp_intop(0x200));
  mri_draw_tree();
  EXPECT_EQ(tree(), (std::vector<drawn>{{".text", "0x100", 0, {".text"}},
                                        {".data", "0x200", 0, {".data"}}}));
}

TEST_F(MriDrawTree, TheLastCommandForANameWinsAndMovesIt) {
  mri_output_section(".text", exp_intop(0x100));
  mri_output_section(".data", exp_intop(0x200));
  // Replaces the first command for .text: the address becomes 0x400 and the section moves behind
  // .data, as if the first call had not been made.
  mri_output_section(".text", exp_intop(0x400));
  mri_draw_tree();
  EXPECT_EQ(tree(), (std::vector<drawn>{{".data", "0x200", 0, {".data"}},
                                        {".text", "0x400", 0, {".text"}}}));
}

TEST_F(MriDrawTree, OrderFirstThenSectNamesNotOrdered) {
  // The order list rules: .data comes first although it has no address, .text takes its 0x100 from
  // the section command at its place in the order, and .bss, which is not in the order, follows at
  // the end.
  mri_order(".data");
  mri_order(".text");
  mri_output_section(".text", exp_intop(0x100));
  mri_output_section(".bss", exp_intop(0x900));
  mri_draw_tree();
  EXPECT_EQ(tree(), (std::vector<drawn>{{".data", ".", 0, {".data"}},
                                        {".text", "0x100", 0, {".text"}},
                                        {".bss", "0x900", 0, {".bss"}}}));
}

TEST_F(MriDrawTree, AbsoluteLoadsOnlyItsSections) {
  // Once a section is named as the only one to load, the others in the order are still drawn, but
  // with section type 3 and the never-load flag.
  mri_only_load(".text");
  mri_order(".text");
  mri_order(".data");
  mri_draw_tree();
  EXPECT_EQ(tree(), (std::vector<drawn>{{".text", ".", 0, {".text"}},
                                        {".data", ".", 3, {".data"}}}));
  EXPECT_EQ(lang_output_section_find(".data")->flags, uint32_t(SEC_NEVER_LOAD));
  EXPECT_EQ(lang_output_section_find(".text")->flags, uint32_t(SEC_NO_FLAGS));
}

TEST_F(MriDrawTree, AbsoluteWithoutOrderIsTheOrder) {
  // With no order command, the sections to load also supply the order, so .b stays before .a.
  mri_only_load(".b");
  mri_only_load(".a");
  mri_draw_tree();
  EXPECT_EQ(tree(), (std::vector<drawn>{{".b", ".", 0, {".b"}}, {".a", ".", 0, {".a"}}}));
}

TEST_F(MriDrawTree, AliasByNameAndByNumber) {
  mri_order(".text");
  mri_alias(".text", "code", 0);
  // An alias given by number becomes its decimal text, so section 5 is matched by the pattern "5".
  mri_alias(".text", nullptr, 5);
  // .other is not in the order, and an alias alone does not create an output section, so this one
  // leaves no trace in the tree.
  mri_alias(".other", "rom", 0);
  mri_draw_tree();
  EXPECT_EQ(tree(), (std::vector<drawn>{{".text", ".", 0, {".text", "code", "5"}}}));
}

TEST_F(MriDrawTree, ASectionAliasedTwiceGoesToTheLast) {
  mri_order(".text");
  mri_order(".data");
  mri_alias(".text", "code", 0);
  mri_alias(".data", "rom", 0);
  // "code" was first sent to .text; this later alias takes it over, so .text keeps only its own
  // pattern and .data collects "rom" and then "code".
  mri_alias(".data", "code", 0);
  mri_draw_tree();
  EXPECT_EQ(tree(), (std::vector<drawn>{{".text", ".", 0, {".text"}},
                                        {".data", ".", 0, {".data", "rom", "code"}}}));
}

TEST_F(MriDrawTree, BaseAppliesToTheFirstSectionOnly) {
  mri_base(exp_intop(0x1000));
  mri_order(".text");
  mri_order(".data");
  // .data has its own address, so it shows 0x3000; the base of 0x1000 is used up by .text, the
  // first section drawn.
  mri_output_section(".data", exp_intop(0x3000));
  mri_draw_tree();
  EXPECT_EQ(tree(), (std::vector<drawn>{{".text", "0x1000", 0, {".text"}},
                                        {".data", "0x3000", 0, {".data"}}}));
}

TEST_F(MriDrawTree, LoadForgetsBase) {
  mri_base(exp_intop(0x1000));
  // Loading a file drops the base set just before, so .text gets "." below and not 0x1000.
  mri_load("a.o");
  mri_order(".text");
  mri_draw_tree();
  EXPECT_EQ(tree(), (std::vector<drawn>{{".text", ".", 0, {".text"}}}));
  lang_input_file *f = nullptr;
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next) {
    // The tree can hold input statements without a name, so only those with one are considered.
    if (s->header.kind == lang_input_statement_enum && s->input_statement.filename != nullptr)
      f = &s->input_statement;
  }
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->filename, "a.o");
  EXPECT_TRUE(f->real);
  // The name is used as given, without a search through the library directories.
  EXPECT_FALSE(f->search_dirs_flag);
}

TEST_F(MriDrawTree, AlignmentsAsPowersTheLastOneWinning) {
  mri_order(".text");
  mri_order(".data");
  mri_align(".text", exp_intop(8));
  // Replaces the 8 above. The alignment is stored as a power of two: 0x40 is 2 to the 6th, hence 6
  // below, and the 16 for .data gives 4.
  mri_align(".text", exp_intop(0x40));
  mri_alignmod(".data", exp_intop(16));
  mri_draw_tree();
  lang_output_section_stmt *text = lang_output_section_find(".text");
  lang_output_section_stmt *data = lang_output_section_find(".data");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(text->section_alignment, 6);
  // -1 means not set: align touches only the section alignment, and alignmod only that of the
  // subsections.
  EXPECT_EQ(text->subsection_alignment, -1);
  EXPECT_EQ(data->section_alignment, -1);
  EXPECT_EQ(data->subsection_alignment, 4);
}

TEST_F(MriDrawTree, ManyCommandsLeaveOneNodePerName) {
  // Static storage keeps the names in place while the lists and the tree may point at them. Eight
  // bytes are enough: ".s2999" takes seven with its terminator.
  static char names[3000][8];
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      std::snprintf(names[i], sizeof names[i], ".s%d", i);
      // Each round repeats all the names, so only the last address may remain: for i = 2999 in
      // round 2 that is 0x20000 + 0xbb7 = 0x20bb7.
      mri_output_section(names[i], exp_intop(mox_vma(round * 0x10000 + i)));
      mri_align(names[i], exp_intop(mox_vma(1) << round));
    }
  }
  mri_draw_tree();
  std::vector<drawn> t = tree();
  ASSERT_EQ(t.size(), 3000u);
  EXPECT_EQ(t[0], (drawn{".s0", "0x20000", 0, {".s0"}}));
  EXPECT_EQ(t[2999], (drawn{".s2999", "0x20bb7", 0, {".s2999"}}));
  // The last round asked for 1 << 2 = 4 bytes, which is stored as the power 2.
  EXPECT_EQ(lang_output_section_find(".s7")->section_alignment, 2);
}

TEST_F(MriDrawTree, DrawnOnceAndEmptyWithoutSections) {
  // Even a draw with nothing to draw counts as the one draw, so the section added afterwards never
  // reaches the tree.
  mri_draw_tree();
  EXPECT_TRUE(tree().empty());
  mri_output_section(".text", exp_intop(0x100));
  mri_draw_tree();
  EXPECT_TRUE(tree().empty());
}

TEST_F(MriDrawTree, SettingsAsFromAScript) {
  lang_add_output("given.out", false);
  // An output name that is already set wins over the one in the MRI script.
  mri_name("named.out");
  EXPECT_STREQ(output_filename, "given.out");
  mri_format("S");
  EXPECT_STREQ(output_target, "srec");
  mri_public("sym", exp_intop(7));
  lang_statement_union *last = nullptr;
  // New statements go to the end of the list, so the last one is the assignment that mri_public
  // added.
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next) last = s;
  ASSERT_EQ(last->header.kind, lang_assignment_statement_enum);
  EXPECT_STREQ(last->assignment_statement.exp->assign.dst, "sym");
  EXPECT_EQ(last->assignment_statement.exp->token, '=');
}

TEST_F(MriDrawTree, FormatNames) {
  struct row {
    const char *mri, *target;
  } rows[] = {{"IEEE", "ieee"}, {"COFF", "coff-m68k"}};
  for (const row &r : rows) {
    // Cleared for each row, so that a target left by the row before cannot satisfy the check.
    output_target = nullptr;
    mri_format(r.mri);
    EXPECT_STREQ(output_target, r.target) << r.mri;
  }
  // The anchors require this message to be all that is printed.
  EXPECT_EXIT(mri_format("ELF"), ::testing::ExitedWithCode(1), "^vek: unknown format type ELF\n$");
}

}  // namespace
