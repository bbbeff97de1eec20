// Command-line options: the settings each row sets, the -G pre-scan,
// hexadecimal section starts, lists joined with ':', and -Y after -L.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "linker/lexsup.h"
#include "linker/vekfile.h"
#include "linker/veklang.h"

namespace {

// Feeds argument lists to parse_args and reads back the globals it fills: config, command_line,
// link_info, the input file chain, the statement list and the search lists. SetUp puts the main
// records at known defaults and starts a new statement tree, and run builds a proper argv and
// resets the option scan before each parse. A test that calls run twice without SetUp in between
// therefore sees the second list applied on top of the first. Values that must end the link are
// tried in death tests, whose child process keeps the damage away from the others.
class Lexsup : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program_name = "vek";
    config = vek_config_type{};
    config.magic_demand_paged = 1;
    config.text_read_only = 1;
    config.build_constructors = 1;
    command_line = args_type{};
    command_line.warn_mismatch = 1;
    link_info = mox_link_info{};
    link_info.keep_memory = true;
    g_switch_value = 8;
    lang_has_input_file = false;
    lang_init();
  }

  // Runs parse_args over "vek" and `args`.
  void run(std::vector<std::string> args) {
    args.insert(args.begin(), "vek");
    // The pointers in argv go into these strings, so they are kept in a member: settings that
    // still point at an argument stay readable after run returns, until the next run replaces
    // them.
    storage = args;
    argv.clear();
    for (std::string &a : storage) argv.push_back(a.data());
    // argv ends with a null pointer, as main's does; the count passed below is taken from storage
    // and leaves it out.
    argv.push_back(nullptr);
    // Some tests parse more than once in one process, so the position left by the previous scan
    // must be reset or the new arguments would be skipped.
    util::optind = 0;
    parse_args(int(storage.size()), argv.data());
  }

  // Input statements of the tree, as local name and kind flags.
  std::vector<std::string> inputs() {
    std::vector<std::string> out;
    for (lang_statement_union *u = input_file_chain.head; u != nullptr;
         u = u->input_statement.next_real_file) {
      const lang_input_file &f = u->input_statement;
      // Entries without a file name are left out, so the expected lists hold named inputs only.
      if (f.filename == nullptr) continue;
      out.push_back(std::string(f.local_sym_name) + (f.just_syms_flag ? "/syms" : "") +
                    (f.is_archive ? "/lib" : ""));
    }
    return out;
  }

  std::vector<std::string> storage;
  std::vector<char *> argv;
};

TEST_F(Lexsup, SmallDataSizeAndShared) {
  run({"-G", "8"});
  EXPECT_EQ(g_switch_value, 8u);
  run({"-G", "0x10"});
  EXPECT_EQ(g_switch_value, 16u);
  run({"-G32"});
  EXPECT_EQ(g_switch_value, 32u);
  EXPECT_FALSE(link_info.shared);
  // "a.o" is not a number, so -G here means a shared link and the word after it remains an
  // ordinary input file.
  run({"-G", "a.o"});
  EXPECT_TRUE(link_info.shared);
  EXPECT_EQ(inputs(), std::vector<std::string>{"a.o"});
  // Cleared so that the next check shows a lone -G, with nothing after it, setting the flag again.
  link_info.shared = false;
  run({"-G"});
  EXPECT_TRUE(link_info.shared);
}

TEST_F(Lexsup, RelocatableForms) {
  for (const char *opt : {"-r", "-i", "--relocateable", "-relocateable"}) {
    // Called by hand because the previous spelling has already cleared the three config settings;
    // without fresh defaults of 1 the later rounds would prove nothing.
    SetUp();
    run({opt});
    EXPECT_TRUE(link_info.relocateable) << opt;
    EXPECT_EQ(config.build_constructors, 0u) << opt;
    EXPECT_EQ(config.magic_demand_paged, 0u) << opt;
    EXPECT_EQ(config.text_read_only, 0u) << opt;
  }
  SetUp();
  // Unlike -r, -Ur makes a relocatable link that still builds constructors, so the setting keeps
  // its default of 1.
  run({"-Ur"});
  EXPECT_TRUE(link_info.relocateable);
  EXPECT_EQ(config.build_constructors, 1u);
  SetUp();
  run({"--task-link", "sym"});
  EXPECT_TRUE(link_info.task_link);
  EXPECT_TRUE(link_info.relocateable);
  EXPECT_EQ(config.build_constructors, 1u);
}

TEST_F(Lexsup, FlagsOfTheRecords) {
  run({"-dc", "-n", "-s", "-X", "-EB", "--cref", "-Bsymbolic", "--no-keep-memory",
       "--embedded-relocs", "--warn-common", "--sort_common", "--split-by-reloc", "100",
       "-split-by-file", "--stats", "-noinhibit_exec", "--whole-archive", "-t"});
  EXPECT_EQ(command_line.force_common_definition, 1u);
  // -n turns off demand paging but leaves the text read-only; -N, in the second run below, clears
  // text_read_only.
  EXPECT_EQ(config.magic_demand_paged, 0u);
  EXPECT_EQ(config.text_read_only, 1u);
  EXPECT_EQ(link_info.strip, strip_all);
  EXPECT_EQ(link_info.discard, discard_l);
  EXPECT_EQ(command_line.endian, ENDIAN_BIG);
  EXPECT_EQ(command_line.cref, 1u);
  EXPECT_TRUE(link_info.notice_all);
  EXPECT_TRUE(link_info.symbolic);
  EXPECT_FALSE(link_info.keep_memory);
  EXPECT_EQ(command_line.embedded_relocs, 1u);
  EXPECT_EQ(config.warn_common, 1u);
  EXPECT_EQ(config.sort_common, 1u);
  EXPECT_EQ(config.split_by_reloc, 100u);
  EXPECT_EQ(config.split_by_file, 1u);
  EXPECT_EQ(config.stats, 1u);
  EXPECT_TRUE(force_make_executable);
  EXPECT_TRUE(whole_archive);
  EXPECT_TRUE(trace_files);
  SetUp();
  run({"-N", "-S", "-x", "-EL", "-d"});
  EXPECT_EQ(config.text_read_only, 0u);
  EXPECT_EQ(link_info.strip, strip_debugger);
  EXPECT_EQ(link_info.discard, discard_all);
  EXPECT_EQ(command_line.endian, ENDIAN_LITTLE);
  EXPECT_EQ(command_line.force_common_definition, 1u);
  SetUp();
  run({"-dp", "-Bdynamic"});
  EXPECT_EQ(command_line.force_common_definition, 1u);
  EXPECT_EQ(config.dynamic_link, 1u);
  // No SetUp before this run: dynamic_link is still 1 from -Bdynamic, so the 0 below must come
  // from -static.
  run({"-static"});
  EXPECT_EQ(config.dynamic_link, 0u);
}

TEST_F(Lexsup, ListsJoinedWithColons) {
  // A repeated rpath is appended after a colon, "/a" then "/b" giving "/a:/b", while -f and
  // --auxiliary add to one array that ends with a null pointer.
  run({"--rpath", "/a", "-rpath", "/b", "-rpath-link", "/c", "-f", "x", "--auxiliary", "y"});
  EXPECT_STREQ(command_line.rpath, "/a:/b");
  EXPECT_STREQ(command_line.rpath_link, "/c");
  ASSERT_NE(command_line.auxiliary_filters, nullptr);
  EXPECT_STREQ(command_line.auxiliary_filters[0], "x");
  EXPECT_STREQ(command_line.auxiliary_filters[1], "y");
  EXPECT_EQ(command_line.auxiliary_filters[2], nullptr);
}

TEST_F(Lexsup, JustSymbolsOrRpath) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a literal.
  char dir[] = "/tmp/vek-lexsup-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/syms.o";
  FILE *f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The kind of path decides: a directory goes to the rpath, an existing plain file becomes an
  // input read for its symbols only, and a path that does not exist is treated as an rpath entry
  // too.
  run({"-R", dir, "-R", file, "--just-symbols", "/nonexistent/x"});
  EXPECT_EQ(command_line.rpath, std::string(dir) + ":/nonexistent/x");
  EXPECT_EQ(inputs(), std::vector<std::string>{file + "/syms"});
  // The file goes first, since rmdir removes only an empty directory.
  unlink(file.c_str());
  rmdir(dir);
}

TEST_F(Lexsup, InputsInOrderWithLibrariesAndGroups) {
  // The second group is never closed on the command line; the checks below still expect two groups
  // and stat_ptr back at the top-level list, so parse_args has to end an open group itself.
  run({"a.o", "-lm", "--start-group", "-lc", "b.o", "--end-group", "-(", "c.o"});
  EXPECT_EQ(inputs(), (std::vector<std::string>{"a.o", "-lm/lib", "-lc/lib", "b.o", "c.o"}));
  int groups = 0;
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next)
    groups += s->header.kind == lang_group_statement_enum;
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(stat_ptr, &statement_list);
}

TEST_F(Lexsup, SectionStartsAreHexadecimal) {
  // "1000" without a prefix is read as 0x1000, the 0x prefix is also allowed, and "abc" gives
  // 0xabc.
  run({"-Ttext", "1000", "-Tdata", "0x2000", "--Tbss", "abc"});
  std::vector<std::pair<std::string, mox_vma>> starts;
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next) {
    if (s->header.kind == lang_address_statement_enum)
      starts.emplace_back(s->address_statement.section_name,
                          s->address_statement.address->value.value);
  }
  EXPECT_EQ(starts, (std::vector<std::pair<std::string, mox_vma>>{
                        {".text", 0x1000}, {".data", 0x2000}, {".bss", 0xabc}}));
}

TEST_F(Lexsup, DefaultDirectoriesComeAfterTheOthers) {
  search_dir_node *before = search_head;
  // -Y stands before -L here, yet its directories must end up behind /l1. The leading "P," is
  // dropped and the empty piece between the two colons adds no directory.
  run({"-Y", "P,/y1::/y2", "-L", "/l1"});
  std::vector<std::string> dirs;
  for (search_dir_node *d = search_head; d != nullptr; d = d->next) {
    if (before != nullptr && d == before) continue;
    dirs.push_back(d->name);
  }
  ASSERT_GE(dirs.size(), 3u);
  // Only the tail is compared, because the list may already hold directories from before this run.
  EXPECT_EQ(std::vector<std::string>(dirs.end() - 3, dirs.end()),
            (std::vector<std::string>{"/l1", "/y1", "/y2"}));
}

TEST_F(Lexsup, ArchitectureSuffixIsLowerCased) {
  run({"-A", "MIPS2"});
  std::string last;
  // The loop has no early exit, so it leaves the name of the last node, where the new suffix is
  // expected.
  for (search_arch_node *a = search_arch_head; a != nullptr; a = a->next) last = a->name;
  EXPECT_EQ(last, "mips2");
}

TEST_F(Lexsup, EntryAndOutputFromTheCommandLine) {
  run({"-e", "go", "-o", "x.out", "--oformat", "srec"});
  EXPECT_STREQ(entry_symbol, "go");
  EXPECT_TRUE(entry_from_cmdline);
  EXPECT_STREQ(output_filename, "x.out");
  EXPECT_STREQ(output_target, "srec");
}

TEST_F(Lexsup, BadValuesAreFatal) {
  // q is not a hexadecimal digit, so the whole value is refused instead of being read as 0x12.
  EXPECT_EXIT(run({"-Ttext", "12q"}), testing::ExitedWithCode(1),
              "vek: invalid hex number `12q'");
  // "1x" is refused as a bad number, whereas "a.o" after -G in the earlier test was taken as a
  // file name.
  EXPECT_EXIT(run({"-G", "1x"}), testing::ExitedWithCode(1), "vek: invalid number `1x'");
  EXPECT_EXIT(run({"--nosuch"}), testing::ExitedWithCode(1), "unrecognized option");
}

}  // namespace
