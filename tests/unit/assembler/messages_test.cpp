// Messages: the banner once per run, positions, counters, -W and long texts. One test in a
// process of its own, since the banner and the counters belong to the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "assembler/as.h"
#include "assembler/input-scrub.h"
#include "assembler/messages.h"

namespace {

TEST(Messages, BannerPositionsCountersAndSuppression) {
  testing::internal::CaptureStderr();
  yomp_warn("before any file %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Assembler messages:\nWarning: before any file 1\n");
  EXPECT_EQ(had_warnings(), 1);

  // A source position: the physical file, then a logical one.
  std::string path = testing::TempDir() + "msg.s";
  FILE *f = std::fopen(path.c_str(), "w");
  std::fputs(" nop\n", f);
  std::fclose(f);
  input_scrub_begin();
  input_scrub_new_file(path.c_str());
  bump_line_counters();
  bump_line_counters();

  testing::internal::CaptureStderr();
  yomp_bad("bad %s", "thing");
  yomp_bad_where("other.s", 7, "elsewhere");
  new_logical_line("logical.c", 41);
  bump_line_counters();
  yomp_warn("in %s", "logical");
  yomp_tsktsk("a note");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            path + ":2: Error: bad thing\n"
            "other.s:7: Error: elsewhere\n"
            "logical.c:42: Warning: in logical\n"
            "logical.c:42: a note\n");
  EXPECT_EQ(had_errors(), 2);
  EXPECT_EQ(had_warnings(), 2);

  // -W: warnings are neither printed nor counted; notes still are printed.
  flag_no_warnings = 1;
  testing::internal::CaptureStderr();
  yomp_warn("hidden");
  yomp_warn_where("x.s", 1, "hidden");
  yomp_tsktsk("still here");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "logical.c:42: still here\n");
  EXPECT_EQ(had_warnings(), 2);
  flag_no_warnings = 0;

  // Texts are not cut at any fixed length.
  std::string long_text(5000, 'x');
  testing::internal::CaptureStderr();
  yomp_bad("%s!", long_text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "logical.c:42: Error: " + long_text + "!\n");

  char buf[32];
  sprint_value(buf, 0xffffffffu);
  EXPECT_STREQ(buf, "-1");
  sprint_value(buf, 123);
  EXPECT_STREQ(buf, "123");
  input_scrub_end();
}

TEST(MessagesDeathTest, FatalAndInternalStops) {
  EXPECT_EXIT(yomp_fatal("gone %d", 3), testing::ExitedWithCode(1), "Fatal error: gone 3\n");
  EXPECT_EXIT(yomp_assert("read", 12, "f"), testing::ExitedWithCode(1),
              "Internal error!\nAssertion failure in f at read line 12.\nPlease report this bug.\n");
  EXPECT_EXIT(yomp_abort("config/e-mipsecoff", 9, "mipsecoff_mox_name"),
              testing::ExitedWithCode(1),
              "Internal error, aborting at config/e-mipsecoff line 9 in mipsecoff_mox_name\n"
              "Please report this bug.\n");
}

}  // namespace
