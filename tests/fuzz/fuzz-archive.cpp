// Archives: the member walk, the symbol map and every member that is an object.
#include "tests/fuzz/fuzz-input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *name = fuzz_input_file(data, size);
  mox *abfd = mox_openr(name, nullptr);
  if (!abfd) return 0;
  if (mox_check_format(abfd, mox_archive)) fuzz_walk_archive(abfd);
  mox_close(abfd);
  return 0;
}
