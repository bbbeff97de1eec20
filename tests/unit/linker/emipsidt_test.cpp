// The emulation vector and mipsidt: mode names, the target choice, and which built-in
// script each kind of link gets, stored exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linker/emipsidt.h"
#include "linker/vek.h"
#include "linker/vekemul.h"

namespace {

// Checks the mipsidt emulation through the globals that a link would use. The built-in scripts are
// compared by length and by telling fragments, and vekemul_get_script must then return the very
// same pointers for each combination of link_info and config settings. The last tests choose a
// mode by name, which sets vek_emulation, and read the target from the ZEBTARGET variable or fall
// back to a default. An unknown mode ends the process, so it runs as a death test.
std::string first_line(const char *text) { return std::string(text, strchr(text, '\n')); }

TEST(Mipsidt, ScriptsAreStoredExactly) {
  EXPECT_EQ(strlen(mipsidt_script_executable), 779u);
  EXPECT_EQ(strlen(mipsidt_script_relocatable), 481u);
  EXPECT_EQ(strlen(mipsidt_script_constructors), 498u);
  for (const char *s : {mipsidt_script_executable, mipsidt_script_relocatable,
                        mipsidt_script_constructors}) {
    EXPECT_EQ(first_line(s), "OUTPUT_FORMAT(\"ecoff-littlemips\", \"ecoff-bigmips\",");
    // The + 1 steps over the newline that first_line leaves out; the 27 characters compared are
    // the whole second line, its newline included.
    EXPECT_EQ(strncmp(s + first_line(s).size() + 1, "\t      \"ecoff-littlemips\")\n", 27), 0);
    // Each ends with the closing brace and an empty line.
    EXPECT_EQ(std::string(s).substr(strlen(s) - 3), "}\n\n");
  }
  EXPECT_NE(strstr(mipsidt_script_executable, "\n  . = 0xa8010000;\n"), nullptr);
  EXPECT_NE(strstr(mipsidt_script_executable, "\n   _gp = ALIGN(16) + 0x8000;\n"), nullptr);
  EXPECT_EQ(strstr(mipsidt_script_relocatable, "_gp"), nullptr);
  EXPECT_EQ(strstr(mipsidt_script_relocatable, "CONSTRUCTORS"), nullptr);
  EXPECT_NE(strstr(mipsidt_script_constructors, "\n    CONSTRUCTORS\n"), nullptr);
  EXPECT_NE(strstr(mipsidt_script_relocatable, "  .text : {\n    ;\n    *(.init)\n    ;\n"),
            nullptr);
}

TEST(Mipsidt, ScriptForEachKindOfLink) {
  struct row {
    bool relocatable;
    uint32_t build_constructors;
    const char *script;
  } rows[] = {{false, 1, mipsidt_script_executable},
              {false, 0, mipsidt_script_executable},
              {true, 0, mipsidt_script_relocatable},
              {true, 1, mipsidt_script_constructors}};
  for (const row &r : rows) {
    link_info.relocateable = r.relocatable;
    config.build_constructors = r.build_constructors;
    // Starts at a value that is not the expected 0, so the check below proves that the call wrote
    // it.
    int isfile = 7;
    EXPECT_EQ(vekemul_get_script(&isfile), r.script);
    EXPECT_EQ(isfile, 0);
  }
  // link_info is shared by the whole program, so the flag is put back for later tests.
  link_info.relocateable = false;
}

TEST(Vekemul, ModeNamesAndTarget) {
  // The name is accepted with the zebvek prefix as well as without it; both spellings select
  // mipsidt.
  vekemul_choose_mode("zebvekmipsidt");
  EXPECT_STREQ(vek_emulation->emulation_name, "mipsidt");
  vekemul_choose_mode("mipsidt");
  EXPECT_EQ(vek_emulation, &vek_mipsidt_emulation);

  // Cleared first, so that the environment of whoever runs the test cannot decide the default.
  unsetenv("ZEBTARGET");
  EXPECT_STREQ(vekemul_choose_target(), "ecoff-littlemips");
  setenv("ZEBTARGET", "srec", 1);
  EXPECT_STREQ(vekemul_choose_target(), "srec");
  unsetenv("ZEBTARGET");

  char *text = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&text, &len);
  vekemul_list_emulations(f);
  // open_memstream settles text and len only on a flush or close, so the stream is closed before
  // text is read; the buffer is then freed here.
  fclose(f);
  EXPECT_STREQ(text, "mipsidt");
  free(text);

  // Optional slots mipsidt leaves out answer false.
  EXPECT_FALSE(vekemul_place_orphan(nullptr, nullptr));
  EXPECT_FALSE(vekemul_unrecognized_file(nullptr));
  EXPECT_EQ(vekemul_parse_args(0, nullptr), 0);
}

TEST(VekemulDeathTest, UnknownModeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  program_name = "vek";
  EXPECT_EXIT(vekemul_choose_mode("foo"), ::testing::ExitedWithCode(1),
              "vek: unrecognised emulation mode: foo\nSupported emulations: mipsidt");
}

}  // namespace
