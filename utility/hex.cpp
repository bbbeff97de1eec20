// The hexadecimal digit table.

#include "utility/hex.h"

unsigned char _hex_value[256];

void hex_init(void) {
  // Must run first: the loops below overwrite only the 22 digit slots.
  for (unsigned char &v : _hex_value) v = _hex_bad;
  for (int i = 0; i < 10; i++) _hex_value['0' + i] = static_cast<unsigned char>(i);
  // With i = 5, 'f' and 'F' both get 15.
  for (int i = 0; i < 6; i++) {
    _hex_value['a' + i] = static_cast<unsigned char>(10 + i);
    _hex_value['A' + i] = static_cast<unsigned char>(10 + i);
  }
}
