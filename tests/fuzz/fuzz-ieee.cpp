// The IEEE-695 reader: the input is the contents of a ".debug" section; the model is
// then printed. Without an open file, section addresses in expressions are unknown.
#include <cstdint>
#include <cstdio>

#include "debuginfo/debug.h"
#include "debuginfo/ieee.h"
#include "debuginfo/prdbg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *null_stream = std::fopen("/dev/null", "w");
  if (size > 8192) return 0;
  debug_handle *h = debug_init();
  if (parse_ieee(h, nullptr, data, static_cast<mox_size_type>(size)))
    print_debugging_info(null_stream, h);
  debug_free(h);
  return 0;
}
