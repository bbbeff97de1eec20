// Shared set-up of the tests of the statement tree: the linker's globals as a fresh run
// has them and a new statement tree, so no test sees another's statements or regions.
#ifndef TESTS_UNIT_LINKER_LANG_FIXTURE_H
#define TESTS_UNIT_LINKER_LANG_FIXTURE_H

#include <gtest/gtest.h>

#include "linker/veklang.h"

inline void reset_lang_state() {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  program_name = "vek";
  entry_symbol = nullptr;
  entry_from_cmdline = false;
  output_target = nullptr;
  had_output_filename = false;
  output_filename = "a.out";
  command_line.endian = ENDIAN_UNSET;
  lang_memory_region_list = nullptr;
  lang_memory_region_list_tail = &lang_memory_region_list;
  lang_init();
}

#endif
