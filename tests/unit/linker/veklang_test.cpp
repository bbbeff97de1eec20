// The statement tree builder: lists, lookups, the settings rules, regions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "linker/veklang.h"
#include "lang_fixture.h"

namespace {

// Builds statements by calling the lang functions directly, with no scanner or parser involved,
// and checks the lists and settings that result. New statements go to the list stat_ptr points at:
// entering an output section or group redirects it to that statement's children, and leaving
// restores it, so enter and leave calls must come in pairs. Flags passed to the settings functions
// tell command line from script, which decides whose value wins. reset_lang_state runs before each
// test, because all of this lives in globals.
class Veklang : public ::testing::Test {
 protected:
  void SetUp() override { reset_lang_state(); }
};

// Reduces a list to the kinds of its statements, so a test can compare order and content in one
// step. Children are not included.
std::vector<lang_stmt_kind> kinds(const lang_stmt_list &list) {
  std::vector<lang_stmt_kind> out;
  for (lang_statement_union *s = list.head; s != nullptr; s = s->header.next)
    out.push_back(s->header.kind);
  return out;
}

TEST_F(Veklang, StartState) {
  EXPECT_EQ(kinds(statement_list),
            (std::vector<lang_stmt_kind>{lang_input_statement_enum,
                                         lang_output_section_statement_enum}));
  // This first input statement is a placeholder: it has no name and is not real until lang_startup
  // fills it in.
  EXPECT_EQ(first_file->filename, nullptr);
  EXPECT_FALSE(first_file->real);
  EXPECT_STREQ(abs_output_section->name, "*ABS*");
  EXPECT_EQ(abs_output_section->output_section, &mox_abs_section);
  EXPECT_EQ(stat_ptr, &statement_list);
}

TEST_F(Veklang, Topower) {
  // The result is the smallest p for which 2 to the power p is at least n, so 3 and 4 both give 2
  // and 5 gives 3. Negative input gives -1. The last row needs 2 to the power 31, which a positive
  // int cannot hold.
  struct row {
    int n, p;
  } rows[] = {{-5, -1}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {4096, 12}, {0x40000001, 31}};
  for (const row &r : rows) EXPECT_EQ(topower(r.n), r.p) << r.n;
}

TEST_F(Veklang, InputFileKinds) {
  // A library keeps the bare name "c" as its filename, while local_sym_name gets the "-l" prefix.
  lang_input_file *l = lang_add_input_file("c", lang_input_file_is_l_enum, nullptr);
  EXPECT_STREQ(l->local_sym_name, "-lc");
  EXPECT_TRUE(l->is_archive && l->search_dirs_flag && l->real);
  lang_input_file *r = lang_add_input_file("syms", lang_input_file_is_symbols_only_enum, nullptr);
  EXPECT_TRUE(r->just_syms_flag && r->real && !r->search_dirs_flag);
  lang_input_file *s = lang_add_input_file("x.o", lang_input_file_is_search_file_enum, "t");
  EXPECT_TRUE(s->search_dirs_flag && s->real);
  EXPECT_STREQ(s->target, "t");
  lang_input_file *f = lang_add_input_file("y.o", lang_input_file_is_file_enum, nullptr);
  EXPECT_TRUE(f->real && !f->search_dirs_flag);
  // The input chain holds every input statement in creation order.
  std::vector<std::string> chain;
  // This chain runs through next_real_file, not header.next. Its first entry is the unnamed
  // placeholder, shown here as an empty string.
  for (lang_statement_union *u = input_file_chain.head; u != nullptr;
       u = u->input_statement.next_real_file)
    chain.push_back(u->input_statement.filename != nullptr ? u->input_statement.filename : "");
  EXPECT_EQ(chain, (std::vector<std::string>{"", "c", "syms", "x.o", "y.o"}));
  EXPECT_TRUE(lang_has_input_file);
}

TEST_F(Veklang, StartupNamesTheMarker) {
  // The name goes into the placeholder made at the start. As that is the first input statement,
  // the startup file stays ahead of inputs added before this call.
  lang_startup("crt0.o");
  EXPECT_STREQ(first_file->filename, "crt0.o");
  EXPECT_TRUE(first_file->real);
  // The placeholder has room for one name, so a second call ends the link.
  EXPECT_EXIT(lang_startup("again.o"), testing::ExitedWithCode(1), "vekmultiple STARTUP files");
}

TEST_F(Veklang, OutputSectionNamedTwiceIsOneStatement) {
  lang_output_section_stmt *a =
      lang_enter_output_section_statement(".text", exp_intop(0x100), 0, 0, nullptr, nullptr, nullptr);
  lang_add_wild(".a", nullptr);
  lang_leave_output_section_statement(0, "*default*", nullptr);
  // The second call finds the existing .text and returns it. Its address 0x200 is dropped in
  // favour of 0x100, but its alignment of 16 is taken over, since the first call gave none.
  lang_output_section_stmt *b =
      lang_enter_output_section_statement(".text", exp_intop(0x200), 0, 0, exp_intop(16), nullptr, nullptr);
  lang_add_wild(".b", nullptr);
  lang_leave_output_section_statement(0, "*default*", nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->addr_tree->value.value, 0x100u);
  // Alignments are stored as powers of two: 16 becomes 4. A missing one is stored as -1.
  EXPECT_EQ(a->section_alignment, 4);
  EXPECT_EQ(a->subsection_alignment, -1);
  EXPECT_EQ(a->block_value, 1);
  EXPECT_EQ(kinds(a->children),
            (std::vector<lang_stmt_kind>{lang_wild_statement_enum, lang_wild_statement_enum}));
  // Leaving the section must restore this, or later top-level statements would end up inside
  // .text.
  EXPECT_EQ(stat_ptr, &statement_list);
}

TEST_F(Veklang, GroupsCollectTheirStatements) {
  lang_enter_group();
  lang_add_input_file("a", lang_input_file_is_l_enum, nullptr);
  lang_leave_group();
  // Added after the group is closed, so it must land beside the group and not in it.
  lang_add_target("t");
  std::vector<lang_stmt_kind> top = kinds(statement_list);
  // Two statements from the start state, then the group and the target.
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[2], lang_group_statement_enum);
  EXPECT_EQ(top[3], lang_target_statement_enum);
  lang_statement_union *g = statement_list.head->header.next->header.next;
  EXPECT_EQ(kinds(g->group_statement.children),
            std::vector<lang_stmt_kind>{lang_input_statement_enum});
}

TEST_F(Veklang, EntryRules) {
  lang_add_entry("cmd", true);
  // A script entry does not replace one from the command line, whereas a later command line entry
  // does.
  lang_add_entry("script", false);
  EXPECT_STREQ(entry_symbol, "cmd");
  lang_add_entry("cmd2", true);
  EXPECT_STREQ(entry_symbol, "cmd2");
  // Both have to be cleared. With entry_from_cmdline still set, the script entries below would be
  // ignored.
  entry_symbol = nullptr;
  entry_from_cmdline = false;
  lang_add_entry("first", false);
  lang_add_entry("second", false);
  EXPECT_STREQ(entry_symbol, "second");
}

TEST_F(Veklang, OutputRules) {
  // The flag has the opposite sense to that of lang_add_entry: here true means the name comes from
  // a script.
  lang_add_output("cmd.out", false);
  lang_add_output("script.out", true);
  EXPECT_STREQ(output_filename, "cmd.out");
  lang_add_output("last.out", false);
  EXPECT_STREQ(output_filename, "last.out");

  lang_add_output_format("srec", nullptr, nullptr, false);
  // The format set from the command line stays, whichever of the three names the byte order would
  // pick.
  lang_add_output_format("a", "b", "c", true);
  EXPECT_STREQ(output_target, "srec");
  // A format that is already set blocks the script's choice, so it is cleared before each further
  // case.
  output_target = nullptr;
  command_line.endian = ENDIAN_LITTLE;
  lang_add_output_format("a", "b", "c", true);
  EXPECT_STREQ(output_target, "c");
  output_target = nullptr;
  command_line.endian = ENDIAN_BIG;
  // With big endian the second name would be used, but it is null, so the first one serves
  // instead.
  lang_add_output_format("a", nullptr, nullptr, true);
  EXPECT_STREQ(output_target, "a");
}

TEST_F(Veklang, RegionFlags) {
  // The first lookup of a name creates the region and later ones return the same object. Its
  // length starts at the largest 32-bit value.
  lang_region *r = lang_memory_region_lookup("rom");
  EXPECT_EQ(r, lang_memory_region_lookup("rom"));
  EXPECT_EQ(r->length, 0xffffffffu);
  lang_set_flags(r, "rx!w");
  EXPECT_EQ(r->flags, SEC_READONLY | SEC_CODE);
  EXPECT_EQ(r->not_flags, SEC_DATA);
  // Letters work in either case, and each call replaces the old flags, so r and x are gone. A
  // second "!" cancels the first, which puts the final "a" back among the wanted flags and leaves
  // not_flags empty.
  lang_set_flags(r, "AIL!!a");
  EXPECT_EQ(r->flags, SEC_ALLOC | SEC_LOAD);
  EXPECT_EQ(r->not_flags, 0u);
  EXPECT_EXIT(lang_set_flags(r, "rq"), testing::ExitedWithCode(1), "vek: invalid syntax in flags");
}

TEST_F(Veklang, DefaultRegionBySectionFlags) {
  lang_region *code = lang_memory_region_lookup("code");
  // This region wants code, while the other wants data and rules code out, so a section matches at
  // most one of them.
  lang_set_flags(code, "x");
  lang_region *data = lang_memory_region_lookup("data");
  lang_set_flags(data, "w!x");
  mox_section s{};
  s.flags = SEC_ALLOC | SEC_CODE;
  EXPECT_EQ(lang_memory_default(&s), code);
  s.flags = SEC_ALLOC;  // neither read-only nor code: data
  EXPECT_EQ(lang_memory_default(&s), data);
  // A read-only section without code counts as neither data nor code. No region fits, and the
  // default one is returned.
  s.flags = SEC_ALLOC | SEC_READONLY;
  EXPECT_STREQ(lang_memory_default(&s)->name, "*default*");
}

TEST_F(Veklang, CommonWildAndWalk) {
  lang_enter_output_section_statement(".bss", nullptr, 3, 0, nullptr, nullptr, nullptr);
  // The section name COMMON is what makes lang_add_wild record the statement in placed_commons.
  lang_add_wild("COMMON", nullptr);
  lang_add_fill(7);
  lang_add_data(LONG, exp_intop(1));
  lang_add_attribute(lang_constructors_statement_enum);
  lang_leave_output_section_statement(0, "*default*", nullptr);
  ASSERT_NE(placed_commons, nullptr);
  EXPECT_STREQ(placed_commons->section_name, "COMMON");
  EXPECT_EQ(lang_output_section_find(".bss")->flags, SEC_NEVER_LOAD);
  // Appends the output statement, which is why the walk below ends with
  // lang_output_statement_enum.
  lang_final();
  // Static, because the callback is a plain function pointer and its lambda can't capture a local.
  // It is cleared first in case the test is run more than once in a process.
  static std::vector<lang_stmt_kind> walked;
  walked.clear();
  lang_for_each_statement([](lang_statement_union *s) { walked.push_back(s->header.kind); });
  // The walk goes into a section's children right after the section itself, before the next
  // top-level statement.
  EXPECT_EQ(walked, (std::vector<lang_stmt_kind>{
                        lang_input_statement_enum, lang_output_section_statement_enum,
                        lang_output_section_statement_enum, lang_wild_statement_enum,
                        lang_fill_statement_enum, lang_data_statement_enum,
                        lang_constructors_statement_enum, lang_output_statement_enum}));
}

TEST_F(Veklang, OverlayMembersShareAnAddress) {
  lang_enter_overlay(exp_intop(0x1000), nullptr, true);
  lang_enter_overlay_section(".ov1");
  lang_leave_overlay_section(0, nullptr);
  lang_enter_overlay_section(".text.x");
  lang_leave_overlay_section(0, nullptr);
  // The region is only known when the overlay ends, yet it must reach the members that were closed
  // earlier.
  lang_leave_overlay(0, "ram", nullptr);
  lang_output_section_stmt *a = lang_output_section_find(".ov1");
  lang_output_section_stmt *b = lang_output_section_find(".text.x");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->addr_tree->value.value, 0x1000u);
  // The first member holds the overlay's address, and the next one refers to it through an ADDR
  // expression rather than a copy of the number.
  EXPECT_EQ(b->addr_tree->token, ADDR);
  EXPECT_STREQ(a->region->name, "ram");
  std::vector<std::string> assigned;
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next) {
    if (s->header.kind == lang_assignment_statement_enum)
      assigned.push_back(s->assignment_statement.exp->assign.dst);
  }
  // The symbols are built from the section name without its dots, so .text.x gives textx. The
  // final assignment to "." comes after all the members.
  EXPECT_EQ(assigned, (std::vector<std::string>{"__load_start_ov1", "__load_stop_ov1",
                                                "__load_start_textx", "__load_stop_textx", "."}));
  // The last argument of lang_enter_overlay asked for this list, which holds the members in order.
  ASSERT_NE(nocrossref_list, nullptr);
  EXPECT_STREQ(nocrossref_list->list->name, ".ov1");
  EXPECT_STREQ(nocrossref_list->list->next->name, ".text.x");
}

TEST_F(Veklang, DuplicateVersionTag) {
  config.make_executable = 1;
  lang_register_vers_node("V1", lang_new_vers_node(lang_new_vers_regex(nullptr, "a"), nullptr),
                          nullptr);
  testing::internal::CaptureStderr();
  // The unknown dependency V9 is reported first, since arguments are evaluated before
  // lang_register_vers_node runs. The pattern "a" counts as a duplicate even though it was global
  // in the first node and is local in this one.
  lang_register_vers_node("V1", lang_new_vers_node(nullptr, lang_new_vers_regex(nullptr, "a")),
                          lang_add_vers_depend(nullptr, "V9"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "vek: unable to find version dependency `V9'\n"
            "vek: duplicate version tag `V1'\n"
            "vek: duplicate expression `a' in version information\n");
  // The errors do not stop the run; they clear this flag instead.
  EXPECT_EQ(config.make_executable, 0u);
}

}  // namespace
