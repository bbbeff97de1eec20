// The demangler: every style and printing option on a name (the first byte chooses them).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "demangler/cplus-dem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static const int styles[] = {0, DEMANGLE_AUTO, DEMANGLE_ZEB, DEMANGLE_LUCID, DEMANGLE_ARM};
  int options = (data[0] & 7) | styles[(data[0] >> 3) % 5];
  std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
  std::free(cplus_demangle(name.c_str(), options));
  std::string op;
  cplus_demangle_opname(name.c_str(), op, options);
  cplus_mangle_opname(name.c_str(), options);
  return 0;
}
