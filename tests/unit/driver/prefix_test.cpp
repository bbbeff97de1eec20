// Path relocation through installation keys and lookups along the search lists.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/paths.h"
#include "driver/prefix.h"
#include "driver/zorc.h"
#include "tests/unit/driver/driver_test_support.h"

namespace {

// A path and its key, one environment variable to set or null for none, and the path expected
// back.
struct update_case {
  const char *path;
  const char *key;
  const char *env_name;
  const char *env_value;
  const char *result;
};
// Case names in test listings: a stable text, not the record's bytes.
void PrintTo(const update_case &c, std::ostream *os) { *os << c.path; }

// With TALVORIN_ROOT set to "/opt/tools", "/kiv3/lib/" becomes "/opt/tools/lib/", and a slash at
// the end of the value is not doubled. A null key, or a path outside "/kiv3", leaves the path
// alone. A key starting with "$" names the variable itself. A value starting with "@" refers to
// another key: "@TALVORIN/sub" becomes "/kiv3/sub", so "/kiv3/x/" ends as "/kiv3/sub/x/".
const update_case update_cases[] = {
    {"/kiv3/lib/", "TALVORIN", nullptr, nullptr, "/kiv3/lib/"},
    {"/kiv3/lib/", "TALVORIN", "TALVORIN_ROOT", "/opt/tools", "/opt/tools/lib/"},
    {"/kiv3/lib/", "TALVORIN", "TALVORIN_ROOT", "/opt/tools/", "/opt/tools/lib/"},
    {"/kiv3/lib/", nullptr, "TALVORIN_ROOT", "/opt/tools", "/kiv3/lib/"},
    {"/usr/lib/zorc/", "TALVORIN", "TALVORIN_ROOT", "/opt/tools", "/usr/lib/zorc/"},
    {"/kiv3/x/", "$PLACE", "PLACE", "/p", "/p/x/"},
    {"/kiv3/x/", "ZORC", "ZORC_ROOT", "@TALVORIN/sub", "/kiv3/sub/x/"},
    {"rel/dir/", "TALVORIN", "TALVORIN_ROOT", "/opt", "rel/dir/"},
};

class UpdatePathTest : public testing::TestWithParam<update_case> {};

TEST_P(UpdatePathTest, Relocates) {
  const update_case &c = GetParam();
  // All three variables are cleared first, since one inherited from the caller's environment would
  // change the expected path.
  unsetenv("TALVORIN_ROOT");
  unsetenv("ZORC_ROOT");
  unsetenv("PLACE");
  if (c.env_name) setenv(c.env_name, c.env_value, 1);
  char *got = update_path(c.path, c.key);
  EXPECT_STREQ(got, c.result);
  // The result is a block of its own, even when the path is unchanged, and the caller frees it.
  std::free(got);
  if (c.env_name) unsetenv(c.env_name);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdatePathTest, testing::ValuesIn(update_cases));

TEST(UpdatePath, SelfReferringKeyIsFatal) {
  // The key's value leads back to the key itself, so resolving it could not end. The exit happens
  // in the child process of the death test, which is why the variable still has to be unset here.
  setenv("TALVORIN_ROOT", "@TALVORIN", 1);
  EXPECT_EXIT(update_path("/kiv3/lib/", "TALVORIN"), testing::ExitedWithCode(1),
              "refers to itself");
  unsetenv("TALVORIN_ROOT");
}

TEST(TranslateName, OtherNamesAreCopied) {
  char *got = translate_name("plain/name");
  EXPECT_STREQ(got, "plain/name");
  std::free(got);
}

// Gives each test an empty search list, fixed machine directories and a fresh temporary tree in
// which to place files.
class FindFileTest : public testing::Test {
 protected:
  void SetUp() override {
    driver_test_init();
    char pattern[] = "/tmp/zorc-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    machine_suffix = "mach/1.0/";
    just_machine_suffix = "mach/";
    list = search_path{nullptr, 0, "test"};
  }
  void TearDown() override {
    std::system(("rm -rf '" + root + "'").c_str());
    // The list's entries and prefixes are not freed but handed to the keep list, so they still
    // count as reachable at exit.
    for (search_path_entry *e = list.first; e; e = e->next) {
      keep_for_run(e);
      keep_for_run(e->prefix);
    }
  }
  void make(const std::string &relative, int mode) {
    std::string path = root + "/" + relative;
    std::system(("mkdir -p \"$(dirname '" + path + "')\" && : > '" + path + "'").c_str());
    // The mode is set after the file is created, so the umask does not alter it.
    chmod(path.c_str(), mode);
  }
  std::string dir(const char *name) { return root + "/" + name + "/"; }
  std::string root;
  search_path list;
};

TEST_F(FindFileTest, CandidatesByRequirement) {
  // The list holds the address of this flag, so it must live as long as the searches. A search
  // sets it when the file is found under its prefix.
  int used = 0;
  add_prefix(&list, dir("a").c_str(), nullptr, false, 0, &used);
  add_prefix(&list, dir("b").c_str(), nullptr, false, 1, nullptr);
  add_prefix(&list, dir("c").c_str(), nullptr, false, 2, nullptr);
  make("b/prog", 0755);           // requirement 1: the directory itself is not searched
  make("c/mach/prog", 0755);      // requirement 2: the machine directory is
  char *found = find_a_file(&list, "prog", X_OK);
  EXPECT_EQ(found, dir("c") + "mach/prog");
  std::free(found);
  // The file was found under "c", so the flag that belongs to "a" is still clear.
  EXPECT_EQ(used, 0);

  make("a/prog", 0755);
  found = find_a_file(&list, "prog", X_OK);
  EXPECT_EQ(found, dir("a") + "prog");
  std::free(found);
  EXPECT_EQ(used, 1);

  make("a/mach/1.0/prog", 0755);  // the machine and version directory comes first
  found = find_a_file(&list, "prog", X_OK);
  EXPECT_EQ(found, dir("a") + "mach/1.0/prog");
  std::free(found);
}

TEST_F(FindFileTest, ModeAndAbsoluteNames) {
  add_prefix(&list, dir("a").c_str(), nullptr, false, 0, nullptr);
  make("a/data", 0644);
  // The file exists but has no execute bit, so asking for X_OK passes over it, while R_OK finds
  // it.
  EXPECT_EQ(find_a_file(&list, "data", X_OK), nullptr);
  char *found = find_a_file(&list, "data", R_OK);
  EXPECT_EQ(found, dir("a") + "data");
  std::free(found);
  std::string absolute = dir("a") + "data";
  // An absolute name is tried as it stands and not joined to a prefix; a missing one gives null.
  found = find_a_file(&list, absolute.c_str(), R_OK);
  EXPECT_EQ(found, absolute);
  std::free(found);
  EXPECT_EQ(find_a_file(&list, (absolute + ".exe").c_str(), R_OK), nullptr);
}

TEST_F(FindFileTest, FrontAndBack) {
  add_prefix(&list, "/x/", nullptr, false, 0, nullptr);
  add_prefix(&list, "/y/", nullptr, true, 0, nullptr);
  add_prefix(&list, "/z/", nullptr, false, 2, nullptr);
  // "/y/" was added at the front and so comes first. Requirement 0 lists the machine-and-version
  // directory and then the prefix itself. Requirement 2 lists the two machine directories but not
  // the prefix, so "/z/" does not appear alone.
  EXPECT_STREQ(build_search_list(&list, "P=", false),
               "P=/y/mach/1.0/:/y/:/x/mach/1.0/:/x/:/z/mach/1.0/:/z/mach/");
  // The length of the longest prefix, without the machine suffixes: "/x/" has three characters.
  EXPECT_EQ(list.max_length, 3);
}

TEST(IsDirectory, RefusesTheLinkersOwnDirectories) {
  // Without the linker flag even a missing directory is accepted. With it the directory has to
  // exist, and the joined paths "/lib" and "/usr/lib/" are refused.
  EXPECT_TRUE(is_directory("/nonexistent", "", false));
  EXPECT_FALSE(is_directory("/nonexistent", "", true));
  EXPECT_TRUE(is_directory("/", "tmp", true));
  EXPECT_FALSE(is_directory("/", "lib", true));
  EXPECT_FALSE(is_directory("/usr/", "lib/", true));
}

}  // namespace
