// Shared helpers of the debugging-information tests: printing a model into a string.
#ifndef TESTS_UNIT_DEBUGINFO_PRINT_FIXTURE_H
#define TESTS_UNIT_DEBUGINFO_PRINT_FIXTURE_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "debuginfo/debug.h"
#include "debuginfo/prdbg.h"

// The printer's output for the model; `ok` gets the printer's answer.
inline std::string print_model(debug_handle *h, bool *ok = nullptr) {
  char *buf = nullptr;
  std::size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  bool result = print_debugging_info(f, h);
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  if (ok != nullptr) *ok = result;
  return out;
}

#endif
