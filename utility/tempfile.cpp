#include "utility/tempfile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utility/xmalloc.h"

int create_temp_beside(const char *path, const char *prefix, char **name) {
  const char *slash = std::strrchr(path, '/');
  std::string dir = slash ? std::string(path, size_t(slash - path) + 1) : std::string();
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t calls;
  uint64_t seed = uint64_t(time(nullptr)) ^ (uint64_t(getpid()) << 20) ^ (++calls << 40) ^
                  uintptr_t(name);
  // Opened write-only, as the handle that writes through it expects; the exclusive
  // creation is what keeps the name ours, so a taken name just means another try.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string temp = dir + prefix;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      temp += letters[(seed >> 33) % (sizeof letters - 1)];
    }
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *name = xstrdup(temp.c_str());
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool unlink_if_ordinary(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return false;
  return unlink(path) == 0;
}
