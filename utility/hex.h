// Hexadecimal digit table.
#pragma once

// Entry of a character that is no hex digit.
inline constexpr unsigned char _hex_bad = 99;

// Value of each character (as an unsigned byte) as a hex digit, or _hex_bad.
// Filled by hex_init; every user calls hex_init before its first lookup.
extern unsigned char _hex_value[256];

void hex_init(void);

inline bool hex_p(int c) { return _hex_value[static_cast<unsigned char>(c)] != _hex_bad; }
inline unsigned hex_value(int c) { return _hex_value[static_cast<unsigned char>(c)]; }
