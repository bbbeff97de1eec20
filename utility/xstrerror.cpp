// xstrerror: strerror that never leaves the caller without a text.

#include "utility/xstrerror.h"

#include <cstdio>
#include <cstring>

namespace {

// Room for the text and any int.
char xstrerror_buf[sizeof "undocumented error #" + 3 * sizeof(int) + 2];

// True when the C library knows the number. glibc's strerror makes up an
// "Unknown error" text for any number, so ask for the bare description.
bool known_error(int error_number) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  return strerrordesc_np(error_number) != nullptr;
#else
  return std::strerror(error_number) != nullptr;
#endif
}

}  // namespace

const char *xstrerror(int error_number) {
  if (known_error(error_number)) {
    const char *text = std::strerror(error_number);
    if (text) return text;
  }
  std::snprintf(xstrerror_buf, sizeof xstrerror_buf, "undocumented error #%d", error_number);
  return xstrerror_buf;
}
