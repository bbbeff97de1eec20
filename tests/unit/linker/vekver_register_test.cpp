// Version nodes: registration order and numbers, dependencies, and the
// duplicate checks with how often each message is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/veklang.h"
#include "linker/vekver.h"

namespace {

class VekverRegister : public ::testing::Test {
 protected:
  // make_executable starts at 1 so that a test can see an error clear it. lang_init empties the
  // version list and its counter, which are globals shared by the tests.
  void SetUp() override {
    program_name = "vek";
    config.make_executable = 1;
    lang_init();
  }
};

// Feeds each returned head back in as the next call's list, so the last string written ends up
// first.
lang_vers_pattern *patterns(std::vector<const char *> written) {
  lang_vers_pattern *list = nullptr;
  for (const char *p : written) list = lang_new_vers_regex(list, p);
  return list;
}

// Gives each node as "name=number" in list order, so one comparison checks both order and
// numbering.
std::vector<std::string> registered() {
  std::vector<std::string> out;
  for (lang_vers_node *n = lang_elf_version_info; n != nullptr; n = n->next)
    out.push_back(std::string(n->name) + "=" + std::to_string(n->vernum));
  return out;
}

TEST_F(VekverRegister, PatternsNewestFirst) {
  lang_vers_pattern *p = patterns({"a", "b", "c"});
  EXPECT_STREQ(p->pattern, "c");
  EXPECT_STREQ(p->next->pattern, "b");
  EXPECT_STREQ(p->next->next->pattern, "a");
  EXPECT_EQ(p->next->next->next, nullptr);
}

TEST_F(VekverRegister, NodesInOrderWithTheirDependencies) {
  lang_register_vers_node("V1", lang_new_vers_node(patterns({"f"}), patterns({"*"})), nullptr);
  lang_register_vers_node("V2", lang_new_vers_node(nullptr, nullptr), nullptr);
  testing::internal::CaptureStderr();
  // The targets are looked up while the dependencies are built, so V1 and V2 have to be registered
  // by now. The inner call runs first, which leaves V2 at the head of the list.
  lang_vers_depend *deps = lang_add_vers_depend(lang_add_vers_depend(nullptr, "V1"), "V2");
  lang_vers_node *v3 = lang_new_vers_node(patterns({"g"}), nullptr);
  lang_register_vers_node("V3", v3, deps);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(registered(), (std::vector<std::string>{"V1=1", "V2=2", "V3=3"}));
  EXPECT_EQ(version_index, 3u);
  ASSERT_NE(v3->deps, nullptr);
  EXPECT_STREQ(v3->deps->version_needed->name, "V2");
  EXPECT_STREQ(v3->deps->next->version_needed->name, "V1");
  EXPECT_EQ(config.make_executable, 1u);
}

TEST_F(VekverRegister, MissingDependencyStaysWithoutATarget) {
  testing::internal::CaptureStderr();
  // A failed lookup still returns an entry, so code that follows version_needed must expect null
  // there.
  lang_vers_depend *d = lang_add_vers_depend(nullptr, "V9");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vek: unable to find version dependency `V9'\n");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->version_needed, nullptr);
  EXPECT_EQ(config.make_executable, 0u);
}

TEST_F(VekverRegister, DuplicatesOncePerEarlierNode) {
  // "x" stands twice among V1's locals, yet the new node's global "x" gets one message for V1 and
  // one for V2: repeats within a single earlier node count once.
  lang_register_vers_node("V1", lang_new_vers_node(patterns({"g"}), patterns({"x", "x"})), nullptr);
  lang_register_vers_node("V2", lang_new_vers_node(patterns({"y"}), patterns({"x"})), nullptr);
  testing::internal::CaptureStderr();
  // Globals of the new node meet earlier locals (x in V1, x in V2), and its locals meet earlier
  // globals (g in V1, y in V2). That makes four expression messages. Having "g" on both of its own
  // sides adds none.
  lang_register_vers_node("V1", lang_new_vers_node(patterns({"x", "g"}), patterns({"y", "g"})),
                          nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vek: duplicate version tag `V1'\n"
            "vek: duplicate expression `x' in version information\n"
            "vek: duplicate expression `x' in version information\n"
            "vek: duplicate expression `g' in version information\n"
            "vek: duplicate expression `y' in version information\n");
  EXPECT_EQ(config.make_executable, 0u);
  // The duplicate is registered all the same, and a dependency finds the first.
  EXPECT_EQ(registered(), (std::vector<std::string>{"V1=1", "V2=2", "V1=3"}));
  EXPECT_EQ(lang_add_vers_depend(nullptr, "V1")->version_needed, lang_elf_version_info);
}

// A pattern may be global in several nodes, or local in several; just the mix of global in one and
// local in another is reported.
TEST_F(VekverRegister, SameSideIsNoConflict) {
  testing::internal::CaptureStderr();
  lang_register_vers_node("A", lang_new_vers_node(patterns({"f"}), patterns({"l"})), nullptr);
  lang_register_vers_node("B", lang_new_vers_node(patterns({"f"}), patterns({"l"})), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(config.make_executable, 1u);
}

TEST_F(VekverRegister, ARunStartsEmpty) {
  lang_register_vers_node("V1", lang_new_vers_node(nullptr, patterns({"x"})), nullptr);
  // The second V1 would clash with the first both in its tag and in "x", so silence shows that the
  // tags and the patterns are forgotten together.
  lang_init();
  EXPECT_EQ(lang_elf_version_info, nullptr);
  EXPECT_EQ(version_index, 0u);
  testing::internal::CaptureStderr();
  lang_register_vers_node("V1", lang_new_vers_node(patterns({"x"}), nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(registered(), (std::vector<std::string>{"V1=1"}));
}

TEST_F(VekverRegister, ALongChainGivesOneMessagePerConflict) {
  // Every pattern is global in one node and local in the next: one message each.
  std::vector<std::string> names;
  // Filled completely before any c_str() is taken, because a growing vector would move the strings
  // and leave earlier pointers dangling.
  for (int i = 0; i < 4000; ++i) names.push_back("sym" + std::to_string(i));
  testing::internal::CaptureStderr();
  for (int i = 0; i < 4000; ++i) {
    lang_vers_pattern *g = lang_new_vers_regex(nullptr, names[i].c_str());
    // Node i has sym i as its global and sym i-1 as its local. Node 0 has no local, so 4000 nodes
    // make 3999 conflicts.
    lang_vers_pattern *l = i > 0 ? lang_new_vers_regex(nullptr, names[i - 1].c_str()) : nullptr;
    lang_register_vers_node(names[i].c_str(), lang_new_vers_node(g, l), nullptr);
  }
  std::string err = testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (char c : err) lines += c == '\n';
  EXPECT_EQ(lines, 3999u);
  EXPECT_EQ(version_index, 4000u);
}

}  // namespace
