// Object probing and reading: the input is recognised the way the programs do without a
// target, then read in full.
#include "tests/fuzz/fuzz-input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *name = fuzz_input_file(data, size);
  mox *abfd = mox_openr(name, nullptr);
  if (!abfd) return 0;
  char **matching = nullptr;
  if (mox_check_format_matches(abfd, mox_object, &matching)) fuzz_walk_object(abfd);
  std::free(matching);
  mox_close(abfd);
  return 0;
}
