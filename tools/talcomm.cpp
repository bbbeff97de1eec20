// Support every tool program on object files shares: library error reports, fatal
// errors, the default target, target and format lists, archive member lines, number
// options and the version banner.
#include "tools/talcomm.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>

#include "tools/filemode.h"
#include "tools/version.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

// Never null, so a message printed before main has set it is still well-formed.
const char *program_name = "";

namespace {
constexpr const char default_target[] = "mips-unknown-ecoff";
}  // namespace

void mox_nonfatal(const char *text) {
  const char *errmsg = mox_errmsg(mox_get_error());
  if (text)
    std::fprintf(stderr, "%s: %s: %s\n", program_name, text, errmsg);
  else
    std::fprintf(stderr, "%s: %s\n", program_name, errmsg);
}

void mox_fatal(const char *text) {
  mox_nonfatal(text);
  xexit(1);
}

void fatal(const char *format, ...) {
  va_list args;
  std::fprintf(stderr, "%s: ", program_name);
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::putc('\n', stderr);
  xexit(1);
}

void set_default_mox_target() {
  if (mox_set_default_target(default_target)) return;
  static const char format[] = "can't set MOX default target to `%s'";
  size_t size = sizeof format + sizeof default_target;
  char *message = static_cast<char *>(xmalloc(size));
  std::snprintf(message, size, format, default_target);
  mox_fatal(message);
}

void list_matching_formats(char **names) {
  std::fprintf(stderr, "%s: Matching formats:", program_name);
  for (; names && *names; names++) std::fprintf(stderr, " %s", *names);
  std::fputc('\n', stderr);
}

void list_supported_targets(const char *name, FILE *stream) {
  const char **names = mox_target_list();
  if (name == nullptr)
    std::fprintf(stream, "Supported targets:");
  else
    std::fprintf(stream, "%s: supported targets:", name);
  for (const char **p = names; p && *p; p++) std::fprintf(stream, " %s", *p);
  std::fputc('\n', stream);
  std::free(names);
}

void print_arelt_descr(FILE *stream, mox *member, bool verbose) {
  struct stat st;
  if (verbose && mox_stat_arch_elt(member, &st) == 0) {
    char modebuf[11];
    char timebuf[40];
    time_t when = st.st_mtime;
    // ctime gives "Www Mmm dd hh:mm:ss yyyy\n": keep "Mmm dd hh:mm" and the year.
    const char *text = std::ctime(&when);
    if (text)
      std::snprintf(timebuf, sizeof timebuf, "%.12s %.4s", text + 4, text + 20);
    else
      std::snprintf(timebuf, sizeof timebuf, "%lld", static_cast<long long>(when));
    mode_string(st.st_mode, modebuf);
    modebuf[10] = '\0';
    std::fprintf(stream, "%s %ld/%ld %6ld %s ", modebuf + 1, static_cast<long>(st.st_uid),
                 static_cast<long>(st.st_gid), static_cast<long>(st.st_size), timebuf);
  }
  std::fprintf(stream, "%s\n", member->filename);
}

mox_vma parse_vma(const char *text, const char *option) {
  const char *end;
  mox_vma value = mox_scan_vma(text, &end, 0);
  if (*end != '\0') {
    std::fprintf(stderr, "%s: %s: bad number: %s\n", program_name, option, text);
    xexit(1);
  }
  return value;
}

void print_version(const char *name) {
  std::printf("ZEB %s %s\n", name, program_version);
  std::printf("This program is part of the ZEB tool-chain for MIPS ECOFF targets.\n");
  std::printf("It is provided as is, with no warranty of any kind.\n");
  xexit(0);
}
