// Copying a flonum into storage of another size: the low littlenums are dropped (the
// exponent grows by their number) or the rest is zeroed.
#include "assembler/flonum.h"

#include <cstring>

void flonum_copy(const FLONUM_TYPE *in, FLONUM_TYPE *out) {
  out->sign = in->sign;
  long out_size = out->high - out->low + 1;
  if (in->leader < in->low) {
    out->leader = out->low - 1;
    out->exponent = in->exponent;
    std::memset(out->low, 0, sizeof(LITTLENUM_TYPE) * static_cast<size_t>(out_size));
    return;
  }
  long in_size = in->leader - in->low + 1;
  if (in_size <= out_size) {
    std::memcpy(out->low, in->low, sizeof(LITTLENUM_TYPE) * static_cast<size_t>(in_size));
    if (in_size < out_size)
      std::memset(out->low + in_size, 0,
                  sizeof(LITTLENUM_TYPE) * static_cast<size_t>(out_size - in_size));
    out->leader = out->low + in_size - 1;
    out->exponent = in->exponent;
  } else {
    long dropped = in_size - out_size;
    std::memcpy(out->low, in->low + dropped,
                sizeof(LITTLENUM_TYPE) * static_cast<size_t>(out_size));
    out->leader = out->high;
    out->exponent = in->exponent + dropped;
  }
}
