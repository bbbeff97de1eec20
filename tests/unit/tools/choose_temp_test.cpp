// Temporary names: the directory choice, the name shapes, and that each name is created.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/choose-temp.h"

namespace {

// Runs choose_temp_base, make_tempname and make_tempdir against the real file system. Each test
// starts with TMPDIR, TMP and TEMP unset and with a fresh scratch directory, and ends with the
// environment and working directory put back. Returned names are heap strings: take copies and
// frees them, then expect_made compares the copy with what is on disk. Whatever is made inside the
// scratch directory goes when that is removed.
class TempNames : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *v : {"TMPDIR", "TMP", "TEMP"}) {
      const char *old = std::getenv(v);
      // The value is copied before unsetenv, which may invalidate getenv's pointer. The flag keeps
      // a variable that was set but empty apart from one that was not set.
      saved.push_back({v, old ? std::string(old) : std::string(), old != nullptr});
      unsetenv(v);
    }
    char pattern[] = "/tmp/choose_temp_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    cwd = std::filesystem::current_path();
  }
  void TearDown() override {
    // Leave the scratch directory before deleting it, since a test may have moved into it.
    std::filesystem::current_path(cwd);
    for (const saved_var &s : saved) {
      if (s.set) setenv(s.name, s.value.c_str(), 1);
      else unsetenv(s.name);
    }
    std::filesystem::remove_all(dir);
  }

  // NAME is PREFIX followed by six characters other than "XXXXXX", and it exists as a
  // file of mode 0600 that we own.
  void expect_made(const std::string &name, const std::string &prefix) {
    // A shorter name must stop here, because substr(prefix.size()) would throw. The assertion ends
    // only this helper, not the calling test.
    ASSERT_EQ(name.size(), prefix.size() + 6) << name;
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_NE(name.substr(prefix.size()), "XXXXXX");
    struct stat st;
    // lstat does not follow links, so a symbolic link at this name would fail the regular-file
    // check.
    ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, getuid());
  }

  std::string take(char *p) {
    std::string s = p;
    std::free(p);
    return s;
  }

  struct saved_var {
    const char *name;
    std::string value;
    bool set;
  };
  std::vector<saved_var> saved;
  std::string dir;
  std::filesystem::path cwd;
};

TEST_F(TempNames, BaseInTmpWhenNothingIsSet) {
  std::string a = take(choose_temp_base());
  std::string b = take(choose_temp_base());
  expect_made(a, "/tmp/cc");
  expect_made(b, "/tmp/cc");
  EXPECT_NE(a, b);
  // These two lie in /tmp itself, where TearDown does not reach.
  unlink(a.c_str());
  unlink(b.c_str());
}

TEST_F(TempNames, BaseFollowsTheVariablesInOrder) {
  std::string tmpdir = dir + "/tmpdir", tmp = dir + "/tmp", temp = dir + "/temp";
  for (const std::string &d : {tmpdir, tmp, temp}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);

  setenv("TEMP", temp.c_str(), 1);
  // TMP names a directory that does not exist, so the choice falls through to TEMP. Later steps
  // add a stronger variable while the weaker ones stay set, which proves the order.
  setenv("TMP", (dir + "/missing").c_str(), 1);
  expect_made(take(choose_temp_base()), temp + "/cc");

  setenv("TMP", tmp.c_str(), 1);
  expect_made(take(choose_temp_base()), tmp + "/cc");

  setenv("TMPDIR", tmpdir.c_str(), 1);
  expect_made(take(choose_temp_base()), tmpdir + "/cc");

  // A trailing '/' is not doubled.
  setenv("TMPDIR", (tmpdir + "/").c_str(), 1);
  expect_made(take(choose_temp_base()), tmpdir + "/cc");
}

TEST_F(TempNames, BaseSkipsWhatIsNoUsableDirectory) {
  std::string plain = dir + "/plain";
  FILE *f = std::fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(chmod(plain.c_str(), 0700), 0);  // access mode 7, but not a directory
  std::string readonly = dir + "/ro";
  ASSERT_EQ(mkdir(readonly.c_str(), 0500), 0);
  std::string temp = dir + "/temp";
  ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
  setenv("TMPDIR", plain.c_str(), 1);
  // Root can write to a 0500 directory, so TMP would be accepted there; it stays unset for root.
  if (getuid() != 0) setenv("TMP", readonly.c_str(), 1);
  setenv("TEMP", temp.c_str(), 1);
  expect_made(take(choose_temp_base()), temp + "/cc");
}

TEST_F(TempNames, BackslashIsAnOrdinaryCharacter) {
  // On this host "c:\temp\" is just a directory name; the separator is still '/'.
  std::string odd = dir + "/c:\\temp\\";
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  setenv("TMPDIR", odd.c_str(), 1);
  expect_made(take(choose_temp_base()), odd + "/cc");
}

TEST_F(TempNames, TempnameBesideTheFile) {
  ASSERT_EQ(mkdir((dir + "/lib").c_str(), 0700), 0);
  std::string a = take(make_tempname((dir + "/lib/libc.a").c_str()));
  expect_made(a, dir + "/lib/st");
  std::string b = take(make_tempname((dir + "/lib/libc.a").c_str()));
  expect_made(b, dir + "/lib/st");
  EXPECT_NE(a, b);

  // From here relative names are used, and lstat in expect_made resolves them against this
  // directory.
  std::filesystem::current_path(dir);
  std::string c = take(make_tempname("libc.a"));
  expect_made(c, "st");
  // With no '/' in it the whole text is a file name, so the result is a bare "st" plus six
  // characters.
  std::string d = take(make_tempname("a\\b\\c.o"));
  expect_made(d, "st");
  std::string e = take(make_tempname("lib/libc.a"));
  expect_made(e, "lib/st");
  std::string root = take(make_tempname((dir + "/x.o").c_str()));
  expect_made(root, dir + "/st");
}

TEST_F(TempNames, TempnameFailureIsAnEmptyName) {
  std::string name = take(make_tempname((dir + "/missing/libc.a").c_str()));
  // Check errno before anything else can overwrite it.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(name, "");
}

TEST_F(TempNames, TempdirBesideTheFile) {
  char *name = nullptr;
  ASSERT_TRUE(make_tempdir((dir + "/out.a").c_str(), &name));
  std::string made = take(name);
  // Nine is "/st" plus the six generated characters.
  ASSERT_EQ(made.size(), dir.size() + 9);
  EXPECT_EQ(made.substr(0, dir.size() + 3), dir + "/st");
  struct stat st;
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Even on failure name receives a string that must be freed. Its first dir.size() + 11
  // characters are compared, 11 being the length of "/missing/st".
  EXPECT_FALSE(make_tempdir((dir + "/missing/out.a").c_str(), &name));
  EXPECT_EQ(take(name).substr(0, dir.size() + 11), dir + "/missing/st");
}

}  // namespace
