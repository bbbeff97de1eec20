// Temporary names: a base name in a directory for temporary files, and names beside a
// file that is about to be replaced. Only '/' separates directories on this host.
//
// Every name is made by creating it with mkstemp/mkdtemp, never by guessing a free name
// and opening it later: another user could plant a file or link of that name in between.
#include "tools/choose-temp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "utility/xmalloc.h"

namespace {

bool usable_dir(const char *dir) {
  struct stat st;
  return dir && access(dir, R_OK | W_OK | X_OK) == 0 && stat(dir, &st) == 0 &&
         S_ISDIR(st.st_mode);
}

const char *choose_tmpdir() {
  static const char *const variables[] = {"TMPDIR", "TMP", "TEMP"};
  static const char *const fixed[] = {"/tmp", "/usr/tmp"};
  for (const char *var : variables) {
    const char *dir = std::getenv(var);
    if (usable_dir(dir)) return dir;
  }
  for (const char *dir : fixed)
    if (usable_dir(dir)) return dir;
  return ".";
}

// The directory part of FILENAME with its '/', then PATTERN.
char *beside(const char *filename, const char *pattern) {
  const char *slash = std::strrchr(filename, '/');
  size_t dirlen = slash ? size_t(slash - filename) + 1 : 0;
  size_t patlen = std::strlen(pattern);
  char *name = static_cast<char *>(xmalloc(dirlen + patlen + 1));
  std::memcpy(name, filename, dirlen);
  std::memcpy(name + dirlen, pattern, patlen + 1);
  return name;
}

}  // namespace

char *choose_temp_base() {
  const char *dir = choose_tmpdir();
  size_t len = std::strlen(dir);
  char *name = static_cast<char *>(xmalloc(len + 10));
  std::memcpy(name, dir, len);
  if (len != 0 && dir[len - 1] != '/') name[len++] = '/';
  std::strcpy(name + len, "ccXXXXXX");
  int fd = mkstemp(name);
  if (fd < 0) {
    // Every temporary name of the run derives from this one: nothing can go on.
    std::fprintf(stderr, "cannot create a temporary file `%s': %s\n", name,
                 std::strerror(errno));
    std::exit(1);
  }
  close(fd);
  return name;
}

char *make_tempname(const char *filename) {
  char *name = beside(filename, "stXXXXXX");
  int fd = mkstemp(name);
  if (fd < 0) {
    int saved = errno;
    name[0] = '\0';
    errno = saved;
    return name;
  }
  close(fd);
  return name;
}

bool make_tempdir(const char *filename, char **name) {
  *name = beside(filename, "stXXXXXX");
  return mkdtemp(*name) != nullptr;
}
