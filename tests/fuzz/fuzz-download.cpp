// The download formats, each named explicitly (the first byte chooses which), read in full.
#include "tests/fuzz/fuzz-input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char *const targets[] = {"srec", "symbolsrec", "tekhex", "ihex", "binary"};
  if (size < 1) return 0;
  const char *target = targets[data[0] % (sizeof targets / sizeof targets[0])];
  const char *name = fuzz_input_file(data + 1, size - 1);
  mox *abfd = mox_openr(name, target);
  if (!abfd) return 0;
  if (mox_check_format(abfd, mox_object)) fuzz_walk_object(abfd);
  mox_close(abfd);
  return 0;
}
