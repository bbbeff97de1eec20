// The core-file queries refuse handles that are not core files before any slot is reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "objfile/libmox.h"
#include "tools/corefile.h"

namespace {

// An S-record object: any non-core handle would do.
std::string write_srec() {
  char name[] = "/tmp/corefileXXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  const char text[] = "S00600004844521B\nS1070000010203046E\nS9030000FC\n";
  EXPECT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  close(fd);
  return name;
}

TEST(CoreFile, QueriesRefuseObjectHandles) {
  std::string path = write_srec();
  mox *abfd = mox_openr(path.c_str(), "srec");
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(mox_check_format(abfd, mox_object));

  mox_set_error(mox_error_no_error);
  EXPECT_EQ(mox_core_file_failing_command(abfd), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);

  mox_set_error(mox_error_no_error);
  EXPECT_EQ(mox_core_file_failing_signal(abfd), 0);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);

  // Both orders of the pair are refused, with the wrong-format error.
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(core_file_matches_executable_p(abfd, abfd));
  EXPECT_EQ(mox_get_error(), mox_error_wrong_format);

  EXPECT_TRUE(mox_close(abfd));
  unlink(path.c_str());
}

}  // namespace
