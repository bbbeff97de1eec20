// concat: join a null-terminated list of texts into one xmalloc block.

#include "utility/concat.h"

#include <cstdarg>
#include <cstring>

#include "utility/xmalloc.h"

// Walks the arguments twice, first summing lengths and then copying, so one exactly sized
// allocation is enough.
char *concat(const char *first, ...) {
  std::size_t length = 0;
  va_list args;
  va_start(args, first);
  for (const char *arg = first; arg; arg = va_arg(args, const char *)) length += std::strlen(arg);
  va_end(args);

  // One extra byte for the terminator: "ab" and "c" take 3 + 1 = 4.
  char *result = static_cast<char *>(xmalloc(length + 1));
  char *end = result;
  // The first pass consumed the list, so it must be restarted.
  va_start(args, first);
  for (const char *arg = first; arg; arg = va_arg(args, const char *)) {
    std::size_t n = std::strlen(arg);
    std::memcpy(end, arg, n);
    end += n;
  }
  va_end(args);
  *end = '\0';
  return result;
}
