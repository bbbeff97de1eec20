// The assembler core's state for unit tests: an output handle, the symbol table, the
// standard sections and an input buffer for the expression parser. Set up once per process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "assembler/as.h"
#include "assembler/expr.h"
#include "assembler/frags.h"
#include "assembler/read.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"

class CoreEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    mox_init();
    path_ = testing::TempDir() + "core_test_XXXXXX";
    int fd = mkstemp(path_.data());
    ASSERT_GE(fd, 0);
    close(fd);
    stdoutput = mox_openw(path_.c_str(), "ecoff-bigmips");
    ASSERT_NE(stdoutput, nullptr);
    mox_set_format(stdoutput, mox_object);
    util::obstack_init(&notes);
    symbol_begin();
    frag_init();
    subsegs_begin();
    text_section = subseg_new(".text", 0);
    data_section = subseg_new(".data", 0);
    bss_section = subseg_new(".bss", 0);
    reg_section = subseg_new("*ZYOMP `reg' section*", 0);
    expr_section = subseg_new("*ZYOMP `expr' section*", 0);
    subseg_set(text_section, 0);
  }
  void TearDown() override { unlink(path_.c_str()); }

 private:
  std::string path_;
};

// Points the parser at a copy of `text` followed by a newline.
inline char *set_input(const char *text) {
  static char buffer[65536];
  std::snprintf(buffer, sizeof buffer, "%s\n", text);
  input_line_pointer = buffer;
  buffer_limit = buffer + std::strlen(buffer);
  return buffer;
}
