// The stabs reader: the input is a run of stabs, each a type byte, a 16-bit description,
// a 32-bit value and a NUL-terminated string; the model is then printed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "debuginfo/debug.h"
#include "debuginfo/prdbg.h"
#include "debuginfo/stabs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *null_stream = std::fopen("/dev/null", "w");
  if (size > 8192) return 0;
  debug_handle *h = debug_init();
  stab_handle *s = start_stab(h, nullptr, true, nullptr, 0);
  std::deque<std::string> strings;  // the model keeps the strings by pointer
  size_t at = 0;
  bool ok = true;
  while (ok && at + 7 <= size) {
    int type = data[at];
    int desc = int16_t(data[at + 1] | data[at + 2] << 8);
    mox_vma value = mox_vma(data[at + 3]) | mox_vma(data[at + 4]) << 8 |
                    mox_vma(data[at + 5]) << 16 | mox_vma(data[at + 6]) << 24;
    at += 7;
    const void *nul = std::memchr(data + at, 0, size - at);
    size_t len = nul ? size_t(static_cast<const uint8_t *>(nul) - (data + at)) : size - at;
    strings.emplace_back(reinterpret_cast<const char *>(data + at), len);
    at += len + 1;
    ok = parse_stab(h, s, type, desc, value, strings.back().c_str());
  }
  if (ok && finish_stab(h, s)) print_debugging_info(null_stream, h);
  debug_free(h);
  return 0;
}
