// Tool support: error reports, fatal exits through the hooks, target and format lists,
// archive member lines, number options and the version banner.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <unistd.h>

#include "objfile/archive.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"
#include "tools/talcomm.h"
#include "utility/xexit.h"

namespace {

// Checks the tool helpers by what they print and how they exit. Output to a stream is collected in
// memory, stderr is captured, and calls that end the process run in a child through EXPECT_EXIT.
// SetUp fixes program_name, which begins the expected error messages, and picks the threadsafe
// death-test style, which the banner test overrides.
class Talcomm : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program_name = "tprog";
  }
};

std::string stream_text(void (*write)(FILE *)) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  write(f);
  // Closing flushes the stream and brings buf and len up to date, so it must come before they are
  // read. The buffer is then ours to free.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST_F(Talcomm, NonfatalReportsTheLibraryError) {
  mox_set_error(mox_error_wrong_format);
  testing::internal::CaptureStderr();
  mox_nonfatal("x.o");
  // Without a name the "x.o: " part is dropped.
  mox_nonfatal(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tprog: x.o: File in wrong format\ntprog: File in wrong format\n");
}

void hook() { std::fputs("hook ran\n", stderr); }

TEST_F(Talcomm, FatalEndsThroughTheExitHooks) {
  // The hook is registered inside the statement, so only the child has it. The second check
  // registers it again and still expects it to run once.
  EXPECT_EXIT(
      {
        xatexit(hook);
        mox_set_error(mox_error_invalid_operation);
        mox_fatal("out.o");
      },
      testing::ExitedWithCode(1), "^tprog: out.o: Invalid operation\nhook ran\n$");
  EXPECT_EXIT(
      {
        xatexit(hook);
        fatal("cannot mkdir %s for archive copying (error: %s)", "st1", "Permission denied");
      },
      testing::ExitedWithCode(1),
      "^tprog: cannot mkdir st1 for archive copying \\(error: Permission denied\\)\nhook ran\n$");
}

TEST_F(Talcomm, DefaultTarget) {
  // Starting from a different default shows that set_default_mox_target really replaces it.
  ASSERT_TRUE(mox_set_default_target("srec"));
  set_default_mox_target();
  ASSERT_NE(mox_default_vector[0], nullptr);
  EXPECT_STREQ(mox_default_vector[0]->name, "ecoff-bigmips");
}

TEST_F(Talcomm, MatchingFormats) {
  char a[] = "ecoff-bigmips", b[] = "ecoff-littlemips";
  char *names[] = {a, b, nullptr};
  testing::internal::CaptureStderr();
  list_matching_formats(names);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tprog: Matching formats: ecoff-bigmips ecoff-littlemips\n");
}

TEST_F(Talcomm, SupportedTargets) {
  const std::string all = " ecoff-bigmips ecoff-littlemips srec symbolsrec tekhex binary ihex\n";
  EXPECT_EQ(stream_text([](FILE *f) { list_supported_targets(nullptr, f); }),
            "Supported targets:" + all);
  EXPECT_EQ(stream_text([](FILE *f) { list_supported_targets("braq", f); }),
            "braq: supported targets:" + all);
}

// A member handle whose element data holds the given header.
mox *member_with_header(const char *header) {
  mox *m = _mox_new_mox();
  m->xvec = &srec_vec;
  m->direction = read_direction;
  auto *ed = static_cast<mox_element_data *>(
      mox_zalloc(m, sizeof(mox_element_data) + MOX_AR_HDR_SIZE));
  // The header text sits directly behind the element data in the same allocation, so the two share
  // one lifetime.
  ed->arch_header = reinterpret_cast<char *>(ed + 1);
  std::memcpy(ed->arch_header, header, MOX_AR_HDR_SIZE);
  // The size field starts at column 48, after name (16), date (12), user (6), group (6) and mode
  // (8). atol stops at the padding blank.
  ed->parsed_size = std::atol(header + 48);
  m->arelt_data = ed;
  m->filename = "member.o";
  return m;
}

TEST_F(Talcomm, ArchiveMemberLines) {
  // The expected date text is in UTC, whatever zone the host uses.
  setenv("TZ", "UTC", 1);
  tzset();
  // 1998-03-14 15:09:26 UTC
  mox *m = member_with_header("member.o        889888166   100   10    100644  1234      `\n");
  // stream_text takes a plain function pointer, so its lambdas cannot capture; a static carries
  // the handle to them.
  static mox *current;
  current = m;
  EXPECT_EQ(stream_text([](FILE *f) { print_arelt_descr(f, current, true); }),
            "rw-r--r-- 100/10   1234 Mar 14 15:09 1998 member.o\n");
  EXPECT_EQ(stream_text([](FILE *f) { print_arelt_descr(f, current, false); }), "member.o\n");
  mox_close(m);

  // A header whose status cannot be read lists the name alone.
  current = member_with_header("member.o        junk        100   10    100644  1234      `\n");
  EXPECT_EQ(stream_text([](FILE *f) { print_arelt_descr(f, current, true); }), "member.o\n");
  mox_close(current);

  // Zero is a valid date and a valid owner, not a sign of an unreadable header. The size is padded
  // to six columns after one space, as with 1234 above.
  current = member_with_header("member.o        0           0     0     104755  7         `\n");
  EXPECT_EQ(stream_text([](FILE *f) { print_arelt_descr(f, current, true); }),
            "rwsr-xr-x 0/0      7 Jan  1 00:00 1970 member.o\n");
  mox_close(current);
}

TEST_F(Talcomm, ParseVma) {
  struct row {
    const char *text;
    mox_vma value;
  };
  // The prefix picks the base: "0x1000" is hexadecimal 4096, "010" is octal 8 and "12" is decimal.
  const row rows[] = {{"0x1000", 4096}, {"0X1f", 31}, {"010", 8}, {"0", 0},
                      {"12", 12},       {"0xffffffff", 0xffffffffu}};
  for (const row &r : rows) EXPECT_EQ(parse_vma(r.text, "--start"), r.value) << r.text;
  EXPECT_EXIT(parse_vma("12z", "--start"), testing::ExitedWithCode(1),
              "^tprog: --start: bad number: 12z\n$");
  EXPECT_EXIT(parse_vma("0x", "--adjust-vma"), testing::ExitedWithCode(1),
              "^tprog: --adjust-vma: bad number: 0x\n$");
  // The leading zero selects octal, where 8 is not a digit, so the whole text is rejected.
  EXPECT_EXIT(parse_vma("08", "-b"), testing::ExitedWithCode(1), "bad number: 08");
}

TEST_F(Talcomm, VersionBanner) {
  // The child must write to the file this process made, so it forks without re-running.
  GTEST_FLAG_SET(death_test_style, "fast");
  char pattern[] = "/tmp/talcomm_version_XXXXXX";
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  static const char *out;
  out = pattern;
  EXPECT_EXIT(
      {
        if (!std::freopen(out, "w", stdout)) std::abort();
        print_version("lurvex");
      },
      testing::ExitedWithCode(0), "");
  // The child has exited by now, which flushed its stdout, so the file is complete.
  std::ifstream in(pattern);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  unlink(pattern);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ZEB lurvex 2.9");
  EXPECT_FALSE(lines[1].empty());
  EXPECT_FALSE(lines[2].empty());
}

}  // namespace
