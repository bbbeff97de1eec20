// Shared helpers of the tests that feed stabs to the reader: the stab kinds they use, a
// stab given as data, a model read from a list of them, and a scratch directory.
#ifndef TESTS_UNIT_DEBUGINFO_STABS_FIXTURE_H
#define TESTS_UNIT_DEBUGINFO_STABS_FIXTURE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "debuginfo/debug.h"
#include "debuginfo/stabs.h"

inline constexpr int N_LSYM = 128;
inline constexpr int N_GSYM = 32;
inline constexpr int N_PSYM = 160;
inline constexpr int N_RSYM = 64;
inline constexpr int N_STSYM = 38;

struct stab_in {
  int type;
  const char *string;
  mox_vma value;
  int desc;
};

// A new model from stabs given one by one, as the stab-section reader hands them over;
// the strings stay alive in `kept` as long as the model refers to them.
inline debug_handle *model_from_stabs(const std::vector<stab_in> &in,
                                      std::deque<std::string> *kept) {
  debug_handle *h = debug_init();
  stab_handle *s = start_stab(h, nullptr, true, nullptr, 0);
  for (const stab_in &st : in) {
    kept->emplace_back(st.string);
    EXPECT_TRUE(parse_stab(h, s, st.type, st.desc, st.value, kept->back().c_str()))
        << st.string;
  }
  EXPECT_TRUE(finish_stab(h, s));
  return h;
}

// A new directory below $TMPDIR (or /tmp) named from `stem`; empty when none could be made.
inline std::string make_scratch_dir(const char *stem) {
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem +
                     "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return std::string();
  return tmpl;
}

#endif
