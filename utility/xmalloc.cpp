// xmalloc, xrealloc, xcalloc, xstrdup and the out-of-memory report.

#include "utility/xmalloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "utility/xexit.h"

extern char **environ;

namespace {

// Never null; the caller of xmalloc_set_program_name keeps the text alive.
const char *name = "";
// Program break when the name was first set; the report counts from here.
char *first_break = nullptr;

[[noreturn]] void xmalloc_failed(const char *format, std::size_t size) {
  // With no name set, count from the C library's data instead.
  std::uintptr_t start = first_break ? reinterpret_cast<std::uintptr_t>(first_break)
                                     : reinterpret_cast<std::uintptr_t>(&environ);
  std::uintptr_t now = reinterpret_cast<std::uintptr_t>(sbrk(0));
  unsigned long allocated = static_cast<unsigned long>(now - start);
  std::fprintf(stderr, format, name, *name ? ": " : "", static_cast<unsigned long>(size),
               allocated);
  xexit(1);
}

}  // namespace

void xmalloc_set_program_name(const char *s) {
  name = s ? s : "";
  if (!first_break) first_break = static_cast<char *>(sbrk(0));
}

void *xmalloc(std::size_t size) {
  if (size == 0) size = 1;
  void *p = std::malloc(size);
  if (!p) xmalloc_failed("\n%s%sCan not allocate %lu bytes after allocating %lu bytes\n", size);
  return p;
}

void *xrealloc(void *ptr, std::size_t size) {
  if (size == 0) size = 1;
  void *p = ptr ? std::realloc(ptr, size) : std::malloc(size);
  if (!p) xmalloc_failed("\n%s%sCan not reallocate %lu bytes after allocating %lu bytes\n", size);
  return p;
}

void *xcalloc(std::size_t count, std::size_t size) {
  if (count == 0 || size == 0) count = size = 1;
  void *p = std::calloc(count, size);
  if (!p) {
    std::size_t total;
    if (__builtin_mul_overflow(count, size, &total)) total = static_cast<std::size_t>(-1);
    xmalloc_failed("\n%s%sCan not allocate %lu bytes after allocating %lu bytes\n", total);
  }
  return p;
}

char *xstrdup(const char *text) {
  std::size_t len = std::strlen(text) + 1;
  return static_cast<char *>(std::memcpy(xmalloc(len), text, len));
}
