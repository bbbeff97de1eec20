// Target selection: exact names, configuration patterns, ZEBTARGET and the default.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace {

// One lookup and its expected vector, compared by address. A null vector also means the lookup
// must report an invalid target.
struct find_row {
  const char *name;
  const mox_target *vec;  // null: not found
};

// Exact vector names come first, then configuration triplets matched by pattern, then names that
// must fail. Matching is case-sensitive, and a pattern without a vector of its own shares that of
// the next pattern which has one.
const find_row find_rows[] = {
    {"ecoff-bigmips", &ecoff_big_vec},
    {"ecoff-littlemips", &ecoff_little_vec},
    {"srec", &srec_vec},
    {"symbolsrec", &symbolsrec_vec},
    {"tekhex", &tekhex_vec},
    {"binary", &binary_vec},
    {"ihex", &ihex_vec},
    {"mips-unknown-ecoff", &ecoff_big_vec},
    {"mipsel-unknown-ecoff", &ecoff_little_vec},
    {"mips-dec-ultrix", &ecoff_little_vec},     // row without a vector takes the next one
    {"mips-sgi-irix", &ecoff_big_vec},
    {"mips-big-anything", &ecoff_big_vec},
    {"mips-foo-bsd4.3", &ecoff_big_vec},
    {"mips-foo-sysv4", &ecoff_big_vec},         // row without a vector
    {"mips-mips-riscos5", &ecoff_big_vec},
    {"mipsel-dec-ecoff", &ecoff_little_vec},
    {"sparc-sun-sunos4", nullptr},
    {"ecoff-biglittlemips", nullptr},           // exists, but cannot be selected
    {"ECOFF-BIGMIPS", nullptr},
    {"", nullptr},
};

TEST(FindTarget, NamesAndPatterns) {
  for (const find_row &row : find_rows) {
    // Cleared for each row, so an error left by an earlier failure cannot satisfy the check below.
    mox_set_error(mox_error_no_error);
    EXPECT_EQ(find_target(row.name), row.vec) << row.name;
    if (row.vec == nullptr) {
      EXPECT_EQ(mox_get_error(), mox_error_invalid_target) << row.name;
    }
  }
}

// The entry count includes the closing null: seven selectable vectors and the terminator make 8.
// The order matters beyond listing, because the first vector is the fallback when no default is
// set.
TEST(TargetVector, OrderAndCount) {
  const char *names[] = {"ecoff-bigmips", "ecoff-littlemips", "srec", "symbolsrec",
                         "tekhex",        "binary",           "ihex"};
  ASSERT_EQ(_mox_target_vector_entries, 8u);
  for (size_t i = 0; i < 7; i++) EXPECT_STREQ(mox_target_vector[i]->name, names[i]);
  EXPECT_EQ(mox_target_vector[7], nullptr);

  // The array belongs to the caller and is freed here; the names in it are not freed.
  const char **list = mox_target_list();
  ASSERT_NE(list, nullptr);
  for (size_t i = 0; i < 7; i++) EXPECT_STREQ(list[i], names[i]);
  EXPECT_EQ(list[7], nullptr);
  free(list);
}

// Target lookup depends on two pieces of process-wide state, the ZEBTARGET variable and
// mox_default_vector[0]. Both are saved before each test and put back after it, so tests may
// change them freely without affecting the ones that follow.
class FindTargetEnv : public testing::Test {
 protected:
  void SetUp() override {
    const char *v = getenv("ZEBTARGET");
    had_ = v != nullptr;
    // Copied into a string because the pointer from getenv may not survive the unsetenv below. The
    // separate had_ flag keeps a variable that was set but empty distinct from one that was not
    // set.
    if (had_) saved_ = v;
    unsetenv("ZEBTARGET");
    default_ = mox_default_vector[0];
    abfd_ = _mox_new_mox();
    // A vector that none of the lookups here return, so a change of xvec shows that the lookup
    // stored its result.
    abfd_->xvec = &core_fixture::test_big_vec;
  }
  void TearDown() override {
    if (had_)
      setenv("ZEBTARGET", saved_.c_str(), 1);
    else
      unsetenv("ZEBTARGET");
    mox_default_vector[0] = default_;
    abfd_->direction = read_direction;
    mox_close(abfd_);
  }
  bool had_ = false;
  std::string saved_;
  const mox_target *default_ = nullptr;
  mox *abfd_ = nullptr;
};

TEST_F(FindTargetEnv, NullAndDefaultTakeTheDefaultVector) {
  EXPECT_EQ(mox_find_target(nullptr, abfd_), &ecoff_big_vec);
  EXPECT_TRUE(abfd_->target_defaulted);
  EXPECT_EQ(abfd_->xvec, &ecoff_big_vec);

  // Patterns are accepted here as well as exact names, and the result replaces entry 0.
  ASSERT_TRUE(mox_set_default_target("mipsel-unknown-ecoff"));
  EXPECT_EQ(mox_default_vector[0], &ecoff_little_vec);
  // Reset by hand, so the check after the next call proves that "default" sets the flag itself.
  abfd_->target_defaulted = false;
  EXPECT_EQ(mox_find_target("default", abfd_), &ecoff_little_vec);
  EXPECT_TRUE(abfd_->target_defaulted);

  // No default at all: the first vector of the list.
  mox_default_vector[0] = nullptr;
  // The little-endian vector was the default a moment ago, so getting the big one back shows the
  // fall through to the head of the target list.
  EXPECT_EQ(mox_find_target(nullptr, abfd_), &ecoff_big_vec);
}

TEST_F(FindTargetEnv, NamedTargetClearsTheDefaultedFlag) {
  // Set by hand to show that a named lookup clears it.
  abfd_->target_defaulted = true;
  EXPECT_EQ(mox_find_target("srec", abfd_), &srec_vec);
  EXPECT_FALSE(abfd_->target_defaulted);
  EXPECT_EQ(abfd_->xvec, &srec_vec);

  // An unknown name leaves the handle's vector alone.
  EXPECT_EQ(mox_find_target("no-such-target", abfd_), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_target);
  EXPECT_EQ(abfd_->xvec, &srec_vec);
}

// The environment is consulted only when the caller gives no name. Its value goes through the same
// rules: "default" selects the default vector and sets the flag, while an unknown name fails
// outright and does not fall back to the default.
TEST_F(FindTargetEnv, EnvironmentNamesTheTarget) {
  setenv("ZEBTARGET", "ihex", 1);
  EXPECT_EQ(mox_find_target(nullptr, abfd_), &ihex_vec);
  EXPECT_FALSE(abfd_->target_defaulted);
  // A name given by the caller wins over the environment.
  EXPECT_EQ(mox_find_target("tekhex", abfd_), &tekhex_vec);

  setenv("ZEBTARGET", "default", 1);
  EXPECT_EQ(mox_find_target(nullptr, abfd_), &ecoff_big_vec);
  EXPECT_TRUE(abfd_->target_defaulted);

  setenv("ZEBTARGET", "bogus-vector", 1);
  EXPECT_EQ(mox_find_target(nullptr, abfd_), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_target);
}

TEST_F(FindTargetEnv, OpenWithABadEnvironmentTargetFails) {
  core_fixture::temp_dir dir;
  std::string path = dir.file("f", "data");
  setenv("ZEBTARGET", "bogus-vector", 1);
  // Compared before and after rather than with zero, so other open files do not matter. A failed
  // open must not leave its file in the cache.
  int open_before = mox_cache_open_count();
  EXPECT_EQ(mox_openr(path.c_str(), nullptr), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_target);
  EXPECT_EQ(mox_cache_open_count(), open_before);
}

TEST_F(FindTargetEnv, SetDefaultTarget) {
  EXPECT_TRUE(mox_set_default_target("ecoff-bigmips"));
  EXPECT_FALSE(mox_set_default_target("vax-dec-ultrix"));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_target);
  // The failed call in between has left the earlier default in place.
  EXPECT_EQ(mox_default_vector[0], &ecoff_big_vec);
  EXPECT_TRUE(mox_set_default_target("mips-dec-ultrix"));
  EXPECT_EQ(mox_default_vector[0], &ecoff_little_vec);
}

// The stubs are called with null handles, so they must answer without looking at them. Each
// returns its type's empty answer (null, 0 or false) and the reason is in the error, which is
// reset before each call so that every stub has to set it itself.
TEST(CoreStubs, FailWithInvalidOperation) {
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(_mox_nocore_core_file_failing_command(nullptr), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(_mox_nocore_core_file_failing_signal(nullptr), 0);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(_mox_nocore_core_file_matches_executable_p(nullptr, nullptr));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
}

// The call has to end the process, so it runs in a child and the test program goes on. The
// DeathTest suffix makes GoogleTest run this suite ahead of ordinary ones.
TEST(CoreStubsDeathTest, WindowedReadStopsTheProgram) {
  EXPECT_DEATH(_mox_generic_get_section_contents_in_window(nullptr, nullptr, nullptr, 0, 0), "");
}

}  // namespace
