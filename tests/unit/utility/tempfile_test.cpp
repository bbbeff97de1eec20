// Temporaries beside an output: in the output's directory, new each time, with the modes
// of an ordinary new file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utility/tempfile.h"

namespace {

TEST(TempBeside, MadeInTheOutputsDirectoryWithNewFileModes) {
  char dir[] = "/tmp/tempbesideXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string out = std::string(dir) + "/sub.o";
  mode_t old = umask(022);
  char *a = nullptr, *b = nullptr;
  int fa = create_temp_beside(out.c_str(), ".x", &a);
  int fb = create_temp_beside(out.c_str(), ".x", &b);
  umask(old);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_STRNE(a, b);
  EXPECT_EQ(std::string(a).rfind(std::string(dir) + "/.x", 0), 0u) << a;
  EXPECT_EQ(std::strlen(a), std::strlen(dir) + 1 + 2 + 6);
  struct stat st;
  ASSERT_EQ(fstat(fa, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  close(fa);
  close(fb);
  unlink(a);
  unlink(b);
  std::free(a);
  std::free(b);
  rmdir(dir);
}

TEST(TempBeside, PlainNameMeansTheCurrentDirectoryAndMissingDirectoryFails) {
  char *name = nullptr;
  int fd = create_temp_beside("no/such/dir/out.o", "t", &name);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, ENOENT);
  fd = create_temp_beside("out.o", ".t", &name);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(std::strncmp(name, ".t", 2), 0) << name;
  close(fd);
  unlink(name);
  std::free(name);
}

// A failed output is removed only when it is a file of its own: a device or a pipe
// standing in its place stays.
TEST(UnlinkIfOrdinary, RemovesFilesAndLinksOnly) {
  char dir[] = "/tmp/unlinkordXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  ASSERT_EQ(close(creat((d + "/file").c_str(), 0644)), 0);
  ASSERT_EQ(close(creat((d + "/target").c_str(), 0644)), 0);
  ASSERT_EQ(symlink("target", (d + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "/sub").c_str(), 0700), 0);
  struct row {
    const char *name;
    bool removed;
  } rows[] = {{"file", true}, {"link", true}, {"pipe", false}, {"sub", false}, {"none", false}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::string path = d + "/" + r.name;
    EXPECT_EQ(unlink_if_ordinary(path.c_str()), r.removed);
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st) == 0, !r.removed && std::strcmp(r.name, "none") != 0);
  }
  struct stat st;
  EXPECT_EQ(stat((d + "/target").c_str(), &st), 0);  // a link goes, not what it names
  unlink((d + "/target").c_str());
  unlink((d + "/pipe").c_str());
  rmdir((d + "/sub").c_str());
  rmdir(dir);
}

}  // namespace
