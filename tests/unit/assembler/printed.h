// What a printing routine writes, as a string.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

template <typename Print>
std::string printed(Print print) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  print(f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}
