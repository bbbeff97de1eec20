// Format recognition over test-only vectors whose probes look for a marker in the file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "objfile/format.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

using core_fixture::make_vector;

namespace {

// Checks which target a format search settles on, what error it leaves, and which probes it ran to
// get there. Each probe appends its vector's name to this shared list, so a test can compare the
// exact order of attempts as well as the outcome. The fixture empties the list and installs a
// known default vector before a test, then puts the old default back afterwards. Tests that change
// the default or search twice must reset that state themselves. The last test needs no probes: it
// sets formats directly on output handles.
std::vector<std::string> probed;

// Matches when the file's first bytes begin with MARKER.
template <const char *Marker>
const mox_target *marker_probe(mox *abfd) {
  // Recorded before the read, so failed attempts show up in the list too.
  probed.push_back(abfd->xvec->name);
  char buf[16] = {};
  size_t n = strlen(Marker);
  // A file shorter than the marker gives a short read and counts as a mismatch: "AL" yields 2
  // bytes where alpha wants 5. The read starts at the handle's current position, so the search has
  // to rewind between probes; otherwise al could not match "ALPHA" after alpha had consumed it. A
  // marker must fit in the 16-byte buffer.
  if (mox_read(buf, 1, n, abfd) != n || memcmp(buf, Marker, n) != 0) {
    mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  return abfd->xvec;
}

// Fails with an error other than wrong format, which the search treats as fatal instead of moving
// on to the next vector.
const mox_target *truncated_probe(mox *abfd) {
  probed.push_back(abfd->xvec->name);
  mox_set_error(mox_error_file_truncated);
  return nullptr;
}

constexpr char alpha[] = "ALPHA";
// A prefix of ALPHA, so a file holding "ALPHA" satisfies both probes, while "ALX" would satisfy
// only this one.
constexpr char al[] = "AL";
constexpr char beta[] = "BETA";

constexpr mox_target alpha_vec = make_vector("alpha", MOX_ENDIAN_BIG, marker_probe<alpha>);
constexpr mox_target al_vec = make_vector("al", MOX_ENDIAN_LITTLE, marker_probe<al>);
constexpr mox_target beta_vec = make_vector("beta", MOX_ENDIAN_BIG, marker_probe<beta>);
constexpr mox_target trunc_vec = make_vector("trunc", MOX_ENDIAN_BIG, truncated_probe);

// Order matters, because the tests compare the recorded names with it. The binary vector sits in
// the middle to show that the search steps over it and still reaches beta. The null entry ends the
// list.
const mox_target *const probe_list[] = {&alpha_vec, &al_vec, &binary_vec, &beta_vec, nullptr};
// Beta follows the failing vector so that its absence from the record proves the search stopped.
const mox_target *const trunc_list[] = {&al_vec, &trunc_vec, &beta_vec, nullptr};

class Probe : public testing::Test {
 protected:
  void SetUp() override {
    saved_default_ = mox_default_vector[0];
    mox_default_vector[0] = &beta_vec;
    probed.clear();
  }
  void TearDown() override {
    if (abfd_ != nullptr) mox_close(abfd_);
    // The default vector is global, so leaving a test's choice in place would affect later tests.
    mox_default_vector[0] = saved_default_;
  }
  // A reading handle on a file with CONTENTS, with the default target taken.
  mox *open(const std::string &contents, const mox_target *named = nullptr) {
    // The counter gives each file in a test its own name: f0, then f1.
    std::string path = dir_.file("f" + std::to_string(count_++), contents);
    abfd_ = mox_openr(path.c_str(), "default");
    if (named != nullptr) {
      abfd_->xvec = named;
      // Makes the handle look as if the caller had asked for this target, so the search tries it
      // ahead of the list.
      abfd_->target_defaulted = false;
    }
    return abfd_;
  }
  core_fixture::temp_dir dir_;
  const mox_target *saved_default_ = nullptr;
  mox *abfd_ = nullptr;
  int count_ = 0;
};

TEST_F(Probe, NoMatch) {
  mox *abfd = open("GAMMA");
  const mox_target *before = abfd->xvec;
  // A non-null junk value, so the later null check proves that the call itself cleared the
  // pointer.
  char **matching = reinterpret_cast<char **>(1);
  EXPECT_FALSE(mox_check_format_matches_among(abfd, mox_object, &matching, probe_list));
  EXPECT_EQ(mox_get_error(), mox_error_file_not_recognized);
  EXPECT_EQ(matching, nullptr);
  EXPECT_EQ(abfd->format, mox_unknown);
  EXPECT_EQ(abfd->xvec, before);
  // The binary vector is never probed.
  EXPECT_EQ(probed, (std::vector<std::string>{"alpha", "al", "beta"}));
}

TEST_F(Probe, OneMatch) {
  mox *abfd = open("BETA....");
  char **matching = nullptr;
  EXPECT_TRUE(mox_check_format_matches_among(abfd, mox_object, &matching, probe_list));
  EXPECT_EQ(matching, nullptr);
  EXPECT_EQ(abfd->xvec, &beta_vec);
  EXPECT_EQ(abfd->format, mox_object);
  // Known now: the same question is answered without probing, another is refused.
  probed.clear();
  EXPECT_TRUE(mox_check_format_matches_among(abfd, mox_object, nullptr, probe_list));
  EXPECT_FALSE(mox_check_format_matches_among(abfd, mox_archive, nullptr, probe_list));
  EXPECT_TRUE(probed.empty());
}

TEST_F(Probe, AmbiguousListsTheNames) {
  // Beta does not match "ALPHA", so the default cannot break the tie between alpha and al.
  mox_default_vector[0] = &beta_vec;
  mox *abfd = open("ALPHA");
  const mox_target *before = abfd->xvec;
  char **matching = nullptr;
  EXPECT_FALSE(mox_check_format_matches_among(abfd, mox_object, &matching, probe_list));
  EXPECT_EQ(mox_get_error(), mox_error_file_ambiguously_recognized);
  ASSERT_NE(matching, nullptr);
  EXPECT_STREQ(matching[0], "alpha");
  EXPECT_STREQ(matching[1], "al");
  EXPECT_EQ(matching[2], nullptr);
  // The caller owns the list and releases it with one call; the names are not freed separately.
  free(matching);
  EXPECT_EQ(abfd->format, mox_unknown);
  EXPECT_EQ(abfd->xvec, before);

  // Without a list pointer the result is the same.
  EXPECT_FALSE(mox_check_format_matches_among(abfd, mox_object, nullptr, probe_list));
  EXPECT_EQ(mox_get_error(), mox_error_file_ambiguously_recognized);
}

TEST_F(Probe, DefaultVectorWinsAndStopsProbing) {
  // Alpha matches first, but al also matches and is the default, so it wins without ambiguity and
  // beta is never probed.
  mox_default_vector[0] = &al_vec;
  mox *abfd = open("ALPHA");
  char **matching = nullptr;
  EXPECT_TRUE(mox_check_format_matches_among(abfd, mox_object, &matching, probe_list));
  EXPECT_EQ(abfd->xvec, &al_vec);
  EXPECT_EQ(matching, nullptr);
  EXPECT_EQ(probed, (std::vector<std::string>{"alpha", "al"}));
}

TEST_F(Probe, NamedTargetIsTriedFirstThenTheList) {
  mox *abfd = open("BETA", &beta_vec);
  EXPECT_TRUE(mox_check_format_matches_among(abfd, mox_object, nullptr, probe_list));
  EXPECT_EQ(probed, (std::vector<std::string>{"beta"}));
  // The fixture remembers only the latest handle, so this one must be closed before the next open
  // replaces it.
  mox_close(abfd);

  probed.clear();
  abfd = open("BETA", &alpha_vec);
  EXPECT_TRUE(mox_check_format_matches_among(abfd, mox_object, nullptr, probe_list));
  // The named alpha fails; then the whole list, up to beta, the default.
  EXPECT_EQ(probed, (std::vector<std::string>{"alpha", "alpha", "al", "beta"}));
  EXPECT_EQ(abfd->xvec, &beta_vec);
}

TEST_F(Probe, NamedBinaryIsRecognised) {
  // A list search passes over the binary vector, so naming it is what lets it be chosen here.
  mox *abfd = open("anything at all", &binary_vec);
  EXPECT_TRUE(mox_check_format_matches_among(abfd, mox_object, nullptr, probe_list));
  EXPECT_EQ(abfd->xvec, &binary_vec);
}

TEST_F(Probe, OtherErrorEndsTheSearch) {
  mox *abfd = open("GAMMA");
  const mox_target *before = abfd->xvec;
  char **matching = nullptr;
  EXPECT_FALSE(mox_check_format_matches_among(abfd, mox_object, &matching, trunc_list));
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);
  EXPECT_EQ(matching, nullptr);
  EXPECT_EQ(abfd->format, mox_unknown);
  EXPECT_EQ(abfd->xvec, before);
  // Al merely mismatches and the search continues; the truncation error then ends it before beta.
  EXPECT_EQ(probed, (std::vector<std::string>{"al", "trunc"}));
}

TEST_F(Probe, ProbingNeedsAReadingHandle) {
  mox *abfd = open("ALPHA");
  abfd->direction = write_direction;
  EXPECT_FALSE(mox_check_format_matches_among(abfd, mox_object, nullptr, probe_list));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  // Restored so that the next refusal comes from the format value and not from the direction.
  abfd->direction = read_direction;
  EXPECT_FALSE(mox_check_format(abfd, static_cast<mox_format>(7)));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
}

TEST(SetFormat, OutputHandles) {
  mox *abfd = core_fixture::new_handle(&core_fixture::test_big_vec, write_direction,
                                       mox_unknown);
  EXPECT_TRUE(mox_set_format(abfd, mox_object));
  EXPECT_EQ(abfd->format, mox_object);
  // Setting the same format again succeeds, whereas changing to a different one is refused and
  // leaves the first in place.
  EXPECT_TRUE(mox_set_format(abfd, mox_object));
  EXPECT_FALSE(mox_set_format(abfd, mox_archive));
  EXPECT_EQ(abfd->format, mox_object);
  mox_close(abfd);

  // The vector refuses archives: the format goes back to unknown.
  abfd = core_fixture::new_handle(&core_fixture::test_big_vec, write_direction, mox_unknown);
  // Cleared first, so the error checked below must come from the refused call.
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(mox_set_format(abfd, mox_archive));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  EXPECT_EQ(abfd->format, mox_unknown);
  // The format is unknown again at this point, so the refusal that follows is due to the reading
  // direction alone.
  abfd->direction = read_direction;
  EXPECT_FALSE(mox_set_format(abfd, mox_object));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  mox_close(abfd);
}

}  // namespace
