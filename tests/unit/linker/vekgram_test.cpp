// The script parser: precedence and folding of expressions as written in
// scripts, the statements each construct adds, and the built-in scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "linker/emipsidt.h"
#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/veklex.h"

namespace {

// Feeds script text through the scanner and parser, then checks the folded expressions, statement
// lists and settings left in the linker's global state. A test hands its text to parse_script,
// which picks the grammar and runs yyparse; statements flattens one list, and last_assignment and
// assigned dig out a single expression tree. Nothing is returned by the parse itself, so the
// results are read from globals such as statement_list, output_target and lang_phdr_list. SetUp
// therefore clears the byte order, output format and entry before lang_init, or a setting left by
// one test could decide the outcome of the next.
class Vekgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style gtest starts the test program again for a death test and runs that test from
    // its beginning, so the child process passes through SetUp before it reaches the exiting
    // statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected messages begin with this name, as in "vek:built in linker script:1:".
    program_name = "vek";
    command_line.endian = ENDIAN_UNSET;
    output_target = nullptr;
    entry_symbol = nullptr;
    entry_from_cmdline = false;
    lang_init();
  }
};

// The scanner hands out the start token for parser_input once and then clears it, so it has to be
// set again before every yyparse. A failed ASSERT returns from this helper only; the calling test
// carries on.
void parse_script(const char *text) {
  lex_redirect(text);
  parser_input = input_script;
  ASSERT_EQ(yyparse(), 0);
}

// The statements of a list, in order.
std::vector<lang_statement_union *> statements(const lang_stmt_list &list) {
  std::vector<lang_statement_union *> out;
  // Follows the sibling links only. Statements inside an output section or a group are reached by
  // passing that statement's own children list.
  for (lang_statement_union *s = list.head; s != nullptr; s = s->header.next) out.push_back(s);
  return out;
}

// The expression of the last top-level assignment.
exp_node *last_assignment() {
  exp_node *e = nullptr;
  // The scan runs to the end of the list, so a later assignment replaces an earlier one. Null
  // comes back when the list holds no assignment.
  for (lang_statement_union *s : statements(statement_list)) {
    if (s->header.kind == lang_assignment_statement_enum) e = s->assignment_statement.exp;
  }
  return e;
}

// The folded value of `text` assigned to x in a script.
exp_node *assigned(const std::string &text) {
  // Repeated calls in one test keep adding to the same statement_list, which is why the result is
  // taken from the last assignment. The temporary string outlives the call, and parsing is
  // finished by then.
  parse_script(("x = " + text + ";").c_str());
  exp_node *e = last_assignment();
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(e->node_class, etree_assign);
  EXPECT_STREQ(e->assign.dst, "x");
  return e->assign.src;
}

TEST_F(Vekgram, ConstantExpressionsFoldToOneValue) {
  // Values are 32 bits wide. Division is signed and truncates, so -7 / 2 is -3 with remainder -1,
  // yet 0xffffffff > 1 holds because comparison is unsigned. Shift counts wrap at 32: 1 << 33
  // shifts by 1 and gives 2. Some rows tell groupings apart: 1 - 2 - 3 would be 2 if it grouped
  // from the right, and 1 ? 2 : 0 ? 3 : 4 would be 3 if the conditional grouped from the left.
  // 0x80000000 / -1 has no signed 32-bit result and wraps back to itself.
  struct row {
    const char *text;
    uint32_t value;
  } rows[] = {
      {"2 + 3 * 4", 14},
      {"1 - 2 - 3", uint32_t(-4)},
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"1 < 2 == 1", 1},
      {"- 1 * 2", uint32_t(-2)},
      {"0 ? 1 : 0 ? 2 : 3", 3},
      {"1 ? 2 : 0 ? 3 : 4", 2},
      {"0xffffffff > 1", 1},
      {"-7 / 2", uint32_t(-3)},
      {"-7 % 2", uint32_t(-1)},
      {"0x80000000 / -1", 0x80000000u},
      {"0x80000000 % -1", 0},
      {"0xffffffff + 2", 1},
      {"0x10000 * 0x10000", 0},
      {"1 << 33", 2},
      {"0x80000000 >> 31", 1},
      {"~ 0", 0xffffffffu},
      {"!5", 0},
      {"+ 5", 5},
      {"1 && 0 || 1", 1},
      {"6 & 3 | 8", 10},
      {"3 != 3", 0},
      {"2 >= 2", 1},
      {"MAX(1, 2)", 2},
      {"MIN(3, 2)", 2},
      {"12K + 1", 12289},
      {"$10 + 10h", 32},
  };
  for (const row &r : rows) {
    exp_node *e = assigned(r.text);
    // A value node shows that the parser did the arithmetic itself. Reading value.value from any
    // other node class would read the wrong union member, hence the ASSERT.
    ASSERT_EQ(e->node_class, etree_value) << r.text;
    EXPECT_EQ(e->value.value, r.value) << r.text;
  }
}

// One operand without a known value is enough to keep the operator node, even when the other
// operand is a constant.
TEST_F(Vekgram, ExpressionsThatNeedALinkStayTrees) {
  exp_node *e = assigned(". + 1");
  ASSERT_EQ(e->node_class, etree_binary);
  EXPECT_EQ(e->token, '+');
  EXPECT_EQ(e->binary.lhs->node_class, etree_name);
  EXPECT_STREQ(e->binary.lhs->name.name, ".");
  e = assigned("ALIGN(16) + 0x8000");
  ASSERT_EQ(e->node_class, etree_binary);
  EXPECT_EQ(e->binary.lhs->node_class, etree_unary);
  EXPECT_EQ(e->binary.lhs->token, ALIGN_K);
  // BLOCK is another spelling of ALIGN here and yields the same token.
  e = assigned("BLOCK(8)");
  EXPECT_EQ(e->token, ALIGN_K);
  e = assigned("SIZEOF(.data)");
  // The section name sits in a name node, and the token tells SIZEOF apart from a plain symbol
  // reference.
  EXPECT_EQ(e->node_class, etree_name);
  EXPECT_EQ(e->token, SIZEOF);
  // DEFINED has no value at parse time, so neither branch can be chosen and both stay in the tree.
  e = assigned("DEFINED(foo) ? 1 : 2");
  EXPECT_EQ(e->node_class, etree_trinary);
  e = assigned("SIZEOF_HEADERS");
  EXPECT_EQ(e->token, SIZEOF_HEADERS);
  // SIZEOF_HEADERS takes no argument; its name node holds null.
  EXPECT_EQ(e->name.name, nullptr);
}

TEST_F(Vekgram, CompoundAssignments) {
  parse_script("SECTIONS { .data : { . += 0x100; y <<= 2; } }");
  lang_output_section_stmt *os = lang_output_section_find(".data");
  ASSERT_NE(os, nullptr);
  // Assignments written inside the braces belong to the section's children, not to statement_list,
  // so last_assignment would not find them.
  std::vector<lang_statement_union *> body = statements(os->children);
  ASSERT_EQ(body.size(), 2u);
  exp_node *a = body[0]->assignment_statement.exp;
  EXPECT_STREQ(a->assign.dst, ".");
  // A compound assignment is rewritten as a plain one: ". += 0x100" becomes "." assigned the tree
  // "." + 0x100, with the target repeated as the left operand.
  ASSERT_EQ(a->assign.src->node_class, etree_binary);
  EXPECT_EQ(a->assign.src->token, '+');
  EXPECT_STREQ(a->assign.src->binary.lhs->name.name, ".");
  EXPECT_EQ(a->assign.src->binary.rhs->value.value, 0x100u);
  exp_node *b = body[1]->assignment_statement.exp;
  // The token is the shift operator itself, LSHIFT, and not the LSHIFTEQ that the scanner returned
  // for "<<=".
  EXPECT_EQ(b->assign.src->token, LSHIFT);
}

// Covers the forms of a wild statement, the optional parts after a section body, and a section
// that is named twice.
TEST_F(Vekgram, OutputSectionsAndWildStatements) {
  parse_script(
      "SECTIONS {\n"
      "  .text 0x100 : { *(.text .rodata) foo.o(.a) bar.o [ .b .c ] ; }\n"
      "  .bss (NOLOAD) : { *(.bss) } > ram : hdr =0x55\n"
      "  .text : { *(.more) }\n"
      "}\n");
  lang_output_section_stmt *text = lang_output_section_find(".text");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->addr_tree, nullptr);
  // The second .text entry gives no address and leaves this one in place.
  EXPECT_EQ(text->addr_tree->value.value, 0x100u);
  std::vector<lang_statement_union *> body = statements(text->children);
  // Each section name in a list gets its own wild statement. The first .text entry makes six of
  // them, and the second adds .more at the end of the same list.
  ASSERT_EQ(body.size(), 7u);
  struct want {
    const char *section;
    const char *file;
  } wants[] = {{".text", nullptr}, {".rodata", nullptr}, {".a", "foo.o"}, {nullptr, "bar.o"},
               {".b", nullptr},    {".c", nullptr},      {".more", nullptr}};
  for (size_t i = 0; i < body.size(); ++i) {
    ASSERT_EQ(body[i]->header.kind, lang_wild_statement_enum) << i;
    const lang_wild_stmt &w = body[i]->wild_statement;
    // A null section stands for a bare file name such as bar.o, and a null file for a section
    // pattern under "*" or in square brackets.
    if (wants[i].section == nullptr)
      EXPECT_EQ(w.section_name, nullptr) << i;
    else
      EXPECT_STREQ(w.section_name, wants[i].section) << i;
    if (wants[i].file == nullptr)
      EXPECT_EQ(w.filename, nullptr) << i;
    else
      EXPECT_STREQ(w.filename, wants[i].file) << i;
  }
  lang_output_section_stmt *bss = lang_output_section_find(".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->addr_tree, nullptr);
  // NOLOAD arrives as section type 3, which turns into the SEC_NEVER_LOAD flag.
  EXPECT_EQ(bss->sectype, 3);
  EXPECT_EQ(bss->flags, SEC_NEVER_LOAD);
  EXPECT_STREQ(bss->region->name, "ram");
  ASSERT_NE(bss->phdrs, nullptr);
  EXPECT_STREQ(bss->phdrs->name, "hdr");
  EXPECT_EQ(bss->fill, 0x55);
  // A section without "> region" is put in the region named "*default*".
  EXPECT_STREQ(text->region->name, "*default*");
}

// Also covers the short spellings org, o, len and l, and entries with or without a comma between
// them.
TEST_F(Vekgram, MemoryRegions) {
  parse_script(
      "MEMORY {\n"
      "  rom (rx) : ORIGIN = 0x1000, LENGTH = 64K\n"
      "  ram (\"rw!x\") : org = 0x8000, len = 0x100,\n"
      "  rom : o = 0x2000, l = 1\n"
      "}\n");
  lang_region *rom = lang_memory_region_lookup("rom");
  // The second rom entry replaces the origin 0x1000 and the length 64K, and current moves along
  // with the origin.
  EXPECT_EQ(rom->origin, 0x2000u);
  EXPECT_EQ(rom->current, 0x2000u);
  EXPECT_EQ(rom->length, 1u);
  // The second rom entry has no flags in parentheses, so those of the first one remain.
  EXPECT_EQ(rom->flags, SEC_READONLY | SEC_CODE);
  lang_region *ram = lang_memory_region_lookup("ram");
  EXPECT_EQ(ram->origin, 0x8000u);
  EXPECT_EQ(ram->length, 0x100u);
  // Letters before the "!" are collected in flags and those after it in not_flags: "rw!x" wants r
  // and w but excludes x.
  EXPECT_EQ(ram->flags, SEC_READONLY | SEC_DATA);
  EXPECT_EQ(ram->not_flags, SEC_CODE);
}

// The same letters parse in MemoryRegions, where they are quoted. Without the quotes the parser
// stops with an error.
TEST_F(Vekgram, QuotedFlagsOnlyHoldTheBang) {
  EXPECT_EXIT(parse_script("MEMORY { ram (rw!x) : ORIGIN = 0, LENGTH = 1 }"),
              testing::ExitedWithCode(1), "vek:built in linker script:1: parse error");
}

TEST_F(Vekgram, SettingsCommands) {
  // Has to be set before the parse, because OUTPUT_FORMAT picks one of its three names as it is
  // handled; big endian takes the second.
  command_line.endian = ENDIAN_BIG;
  parse_script(
      "OUTPUT_FORMAT(\"a\", \"b\", \"c\") ENTRY(go) FORCE_COMMON_ALLOCATION\n"
      "INPUT(x.o , -lm y.o) GROUP(-lc) TARGET(t) NOCROSSREFS(.a .b)\n");
  EXPECT_STREQ(output_target, "b");
  EXPECT_STREQ(entry_symbol, "go");
  EXPECT_EQ(command_line.force_common_definition, 1u);
  std::vector<lang_statement_union *> top = statements(statement_list);
  std::vector<std::string> files;
  for (lang_statement_union *s : top) {
    // The input statement that lang_init creates has no filename yet and is skipped. For libraries
    // local_sym_name keeps the "-l" prefix, which filename lacks.
    if (s->header.kind == lang_input_statement_enum && s->input_statement.filename != nullptr)
      files.push_back(s->input_statement.local_sym_name);
    if (s->header.kind == lang_group_statement_enum) {
      // Members of a GROUP hang below the group statement, so they need a walk of their own.
      for (lang_statement_union *g : statements(s->group_statement.children))
        files.push_back(std::string("group:") + g->input_statement.local_sym_name);
    }
    if (s->header.kind == lang_target_statement_enum) files.push_back(s->target_statement.target);
  }
  // Commas and blanks both separate INPUT names, and the order of the script is kept.
  EXPECT_EQ(files, (std::vector<std::string>{"x.o", "-lm", "y.o", "group:-lc", "t"}));
  ASSERT_NE(nocrossref_list, nullptr);
  EXPECT_STREQ(nocrossref_list->list->name, ".a");
  EXPECT_STREQ(nocrossref_list->list->next->name, ".b");
  EXPECT_TRUE(link_info.notice_all);
}

TEST_F(Vekgram, PhdrsAndVersions) {
  parse_script(
      "PHDRS { text PT_LOAD FILEHDR PHDRS ; data 1 FLAGS(7) AT(0x10) ; }\n"
      "VERSION { V1 { global: foo; local: *; }; V2 { bar; } V1; }\n");
  ASSERT_NE(lang_phdr_list, nullptr);
  EXPECT_STREQ(lang_phdr_list->name, "text");
  // The keyword PT_LOAD and the plain number 1 are both accepted as a type; PT_LOAD is stored as
  // 1.
  EXPECT_EQ(lang_phdr_list->type, 1u);
  EXPECT_TRUE(lang_phdr_list->filehdr);
  EXPECT_TRUE(lang_phdr_list->phdrs);
  lang_phdr_rec *data = lang_phdr_list->next;
  ASSERT_NE(data, nullptr);
  // FLAGS and AT are kept as expression trees, so the test only checks that they are present.
  EXPECT_NE(data->flags, nullptr);
  EXPECT_NE(data->at, nullptr);
  ASSERT_NE(lang_elf_version_info, nullptr);
  EXPECT_STREQ(lang_elf_version_info->name, "V1");
  EXPECT_STREQ(lang_elf_version_info->globals->pattern, "foo");
  EXPECT_STREQ(lang_elf_version_info->locals->pattern, "*");
  lang_vers_node *v2 = lang_elf_version_info->next;
  ASSERT_NE(v2, nullptr);
  // Version nodes are numbered in the order they are registered, which makes V2 number 2.
  EXPECT_EQ(v2->vernum, 2u);
  ASSERT_NE(v2->deps, nullptr);
  // The dependency points at the V1 node itself, not at its name, so V1 has to be registered
  // before V2 refers to it.
  EXPECT_EQ(v2->deps->version_needed, lang_elf_version_info);
}

TEST_F(Vekgram, PhdrsSyntaxErrorMarksTheLinkFailed) {
  // Starts at 1 so that the parser clearing it can be seen.
  config.make_executable = 1;
  testing::internal::CaptureStderr();
  // FLAGS without its parenthesised value is reported, but yyparse still returns 0. The failure
  // shows only in the message and in make_executable.
  parse_script("PHDRS { text PT_LOAD FLAGS ; }");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "vek:built in linker script:1: PHDRS syntax error at `FLAGS'\n");
  EXPECT_EQ(config.make_executable, 0u);
}

TEST_F(Vekgram, DefsymAddsAnAssignment) {
  // lex_string points at the text for the length of the parse and goes back to null afterwards, so
  // it does not stay set for later tests.
  lex_string = "sym=0x10+2";
  lex_redirect(lex_string);
  parser_input = input_defsym;
  ASSERT_EQ(yyparse(), 0);
  lex_string = nullptr;
  exp_node *e = last_assignment();
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->assign.dst, "sym");
  // In this mode "+" ends a number or name without blanks around it, so the right side folds to 16
  // + 2 = 18.
  EXPECT_EQ(e->assign.src->value.value, 0x12u);
}

TEST_F(Vekgram, MriScript) {
  // SECT takes its address with or without "=". Each command ends at its newline, so the last one
  // needs a newline too.
  lex_redirect("SECT .text 0x100\nSECT .data = 0x200\nALIAS .text , code\nPUBLIC p = 5\n");
  parser_input = input_mri_script;
  ASSERT_EQ(yyparse(), 0);
  std::vector<std::string> names;
  // Output sections are linked through their own next field, separate from header.next, and *ABS*
  // from lang_init is the first of them.
  for (lang_statement_union *s = lang_output_section_statement.head; s != nullptr;
       s = s->output_section_statement.next)
    names.push_back(s->output_section_statement.name);
  EXPECT_EQ(names, (std::vector<std::string>{"*ABS*", ".text", ".data"}));
  lang_output_section_stmt *text = lang_output_section_find(".text");
  EXPECT_EQ(text->addr_tree->value.value, 0x100u);
  std::vector<lang_statement_union *> body = statements(text->children);
  // SECT leaves one statement in .text, and ALIAS adds a wild statement for "code" after it.
  ASSERT_EQ(body.size(), 2u);
  EXPECT_STREQ(body[1]->wild_statement.section_name, "code");
  EXPECT_EQ(lang_output_section_find(".data")->addr_tree->value.value, 0x200u);
}

// The message names the unknown word but, unlike a parse error, carries no script name or line.
TEST_F(Vekgram, MriUnknownWordIsFatal) {
  EXPECT_EXIT(
      {
        lex_redirect("FOO\n");
        parser_input = input_mri_script;
        yyparse();
      },
      testing::ExitedWithCode(1),
              "vek: unrecognised keyword in MRI style script 'FOO'");
}

TEST_F(Vekgram, GroupInsideSectionsAssignsDot) {
  parse_script("SECTIONS { GROUP 0x400 : { .a : { *(.a) } } }");
  std::vector<lang_statement_union *> top = statements(statement_list);
  // Without this flag the loop would pass on a list that holds no assignment at all.
  bool found = false;
  for (lang_statement_union *s : top) {
    if (s->header.kind != lang_assignment_statement_enum) continue;
    exp_node *e = s->assignment_statement.exp;
    EXPECT_STREQ(e->assign.dst, ".");
    // The group's address becomes a top-level ". = 0x400", placed in statement_list rather than on
    // the section .a.
    EXPECT_EQ(e->assign.src->value.value, 0x400u);
    found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_NE(lang_output_section_find(".a"), nullptr);
}

// Each open parenthesis keeps an entry on the parser's stack until it is closed. 5000 of them
// exceed its limit, which must end in a message and exit code 1.
TEST_F(Vekgram, DeepNestingEndsWithAMessage) {
  std::string text = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";";
  EXPECT_EXIT(parse_script(text.c_str()), testing::ExitedWithCode(1),
              "vek:built in linker script:1: parser stack overflow");
}

TEST_F(Vekgram, LongSumsFoldAsTheyAreRead) {
  std::string text = "1";
  // Each "+ 1" is folded into the running total as it is read, so 100000 terms never build a deep
  // tree.
  for (int k = 1; k < 100000; ++k) text += " + 1";
  exp_node *e = assigned(text);
  ASSERT_EQ(e->node_class, etree_value);
  EXPECT_EQ(e->value.value, 100000u);
  // Names keep the tree, up to a depth that can still be evaluated.
  std::string names = "a";
  for (int k = 1; k < 5000; ++k) names += " + a";
  e = assigned(names);
  EXPECT_EQ(e->node_class, etree_binary);
  // A single name counts as depth 1 and each of the 4999 additions puts one level on top.
  EXPECT_EQ(e->depth, 5000u);
  std::string deep = "a";
  // 20000 names would need a depth of 20000, which is over the limit, so the parser exits instead
  // of returning a tree.
  for (int k = 1; k < 20000; ++k) deep += " + a";
  EXPECT_EXIT(assigned(deep), testing::ExitedWithCode(1),
              "vek:built in linker script:1: expression nested too deeply");
}

// The executable script: its output sections in order, the entry, the
// output format by byte order, and the symbols it defines.
TEST_F(Vekgram, ExecutableBuiltInScriptParses) {
  // The byte order is still unset here, which selects the first name in the script's
  // OUTPUT_FORMAT.
  parse_script(mipsidt_script_executable);
  std::vector<std::string> names;
  for (lang_statement_union *s = lang_output_section_statement.head; s != nullptr;
       s = s->output_section_statement.next)
    names.push_back(s->output_section_statement.name);
  EXPECT_EQ(names, (std::vector<std::string>{"*ABS*", ".text", ".rdata", ".data", ".lit8",
                                             ".lit4", ".sdata", ".sbss", ".bss"}));
  EXPECT_STREQ(entry_symbol, "_start");
  EXPECT_STREQ(output_target, "ecoff-littlemips");
  std::vector<std::string> defined;
  // Only top-level assignments are gathered; those within output sections are not part of this
  // list.
  for (lang_statement_union *s : statements(statement_list)) {
    if (s->header.kind == lang_assignment_statement_enum)
      defined.push_back(s->assignment_statement.exp->assign.dst);
  }
  EXPECT_EQ(defined, (std::vector<std::string>{".", ".", "_fdata", "_gp", "edata", "_edata",
                                               "_fbss", "end", "_end"}));
  lang_output_section_stmt *text = lang_output_section_find(".text");
  int provides = 0;
  for (lang_statement_union *s : statements(text->children)) {
    // PROVIDE is stored as an assignment statement too. Only the node class of its expression sets
    // it apart.
    if (s->header.kind == lang_assignment_statement_enum &&
        s->assignment_statement.exp->node_class == etree_provide)
      ++provides;
  }
  EXPECT_EQ(provides, 2);
  bool constructors = false;
  for (lang_statement_union *s : statements(lang_output_section_find(".data")->children))
    constructors |= s->header.kind == lang_constructors_statement_enum;
  EXPECT_TRUE(constructors);
  // Set when a wild statement for COMMON is added, so the script does place common symbols.
  EXPECT_NE(placed_commons, nullptr);
}

TEST_F(Vekgram, BigEndianPicksTheSecondFormat) {
  // The script is the same as in the test above; the byte order alone changes the format.
  command_line.endian = ENDIAN_BIG;
  parse_script(mipsidt_script_executable);
  EXPECT_STREQ(output_target, "ecoff-bigmips");
}

TEST_F(Vekgram, RelocatableBuiltInScriptsParse) {
  for (const char *script : {mipsidt_script_relocatable, mipsidt_script_constructors}) {
    // Clears the statements of the previous script, which would otherwise be counted again in the
    // second round.
    lang_init();
    parse_script(script);
    int assignments = 0;
    for (lang_statement_union *s : statements(statement_list))
      assignments += s->header.kind == lang_assignment_statement_enum;
    EXPECT_EQ(assignments, 0);
    lang_output_section_stmt *text = lang_output_section_find(".text");
    ASSERT_NE(text, nullptr);
    // Unlike .text in the first script of MriScript, this section is given no address.
    EXPECT_EQ(text->addr_tree, nullptr);
    bool constructors = false;
    for (lang_statement_union *s : statements(lang_output_section_find(".data")->children))
      constructors |= s->header.kind == lang_constructors_statement_enum;
    // The two scripts are told apart by pointer. Only the second may contain a CONSTRUCTORS
    // statement.
    EXPECT_EQ(constructors, script == mipsidt_script_constructors);
  }
}

}  // namespace
