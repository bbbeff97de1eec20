// Hexadecimal digit table.
#pragma once

#include <array>

// Entry of a character that is no hex digit.
inline constexpr unsigned char _hex_bad = 99;

// Value of each character (as an unsigned byte) as a hex digit, or _hex_bad; built at
// compile time, so no user needs to initialise it.
inline constexpr std::array<unsigned char, 256> _hex_value = [] {
  std::array<unsigned char, 256> t{};
  for (unsigned char &v : t) v = _hex_bad;
  for (int i = 0; i < 10; i++) t['0' + i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 6; i++) {
    t['a' + i] = static_cast<unsigned char>(10 + i);
    t['A' + i] = static_cast<unsigned char>(10 + i);
  }
  return t;
}();

// Kept for callers written against the run-time table; the table needs no set-up.
inline void hex_init(void) {}

inline bool hex_p(int c) { return _hex_value[static_cast<unsigned char>(c)] != _hex_bad; }
inline unsigned hex_value(int c) { return _hex_value[static_cast<unsigned char>(c)]; }
