// Flonums to IEEE 754 single and double words: round to nearest with ties to even (the
// bits below the rounding bit decide a tie), denormals by shifting in the hidden bit, NaN
// and the infinities as fixed patterns.
#include "assembler/atof-ieee.h"

#include <cstring>

#include "assembler/messages.h"

namespace {

constexpr int max_precision = 4;
constexpr int guard_littlenums = 2;
// Words of the conversion being made, for make_invalid_floating_point_number.
int prec;

// Reads the mantissa bits of a flonum from its leader downwards; zeros past its low end.
struct bit_reader {
  const FLONUM_TYPE *f;
  const LITTLENUM_TYPE *p;
  int left;  // bits not yet read from *p

  unsigned next() {
    if (p < f->low) return 0;
    --left;
    unsigned bit = (*p >> left) & 1u;
    if (left == 0) {
      --p;
      left = LITTLENUM_NUMBER_OF_BITS;
    }
    return bit;
  }
  // Whether any bit not yet read is set.
  bool rest_nonzero() const {
    if (p < f->low) return false;
    if (*p & ((1u << left) - 1u)) return true;
    for (const LITTLENUM_TYPE *q = p - 1; q >= f->low; --q)
      if (*q) return true;
    return false;
  }
  // Whether every bit not yet read is set, and there are at least `min` of them.
  bool rest_all_ones(int min) const {
    if (p < f->low) return false;
    long count = left + LITTLENUM_NUMBER_OF_BITS * (p - f->low);
    if (count < min) return false;
    if ((*p & ((1u << left) - 1u)) != (1u << left) - 1u) return false;
    for (const LITTLENUM_TYPE *q = p - 1; q >= f->low; --q)
      if (*q != LITTLENUM_MASK) return false;
    return true;
  }
  uint64_t take(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | next();
    return v;
  }
};

void put_words(LITTLENUM_TYPE *words, int precision, uint64_t bits) {
  for (int i = 0; i < precision; ++i)
    words[i] = static_cast<LITTLENUM_TYPE>(bits >> (LITTLENUM_NUMBER_OF_BITS * (precision - 1 - i)));
}

}  // namespace

void make_invalid_floating_point_number(LITTLENUM_TYPE *words) {
  yomp_bad("cannot create floating-point number");
  if (prec <= 0) return;
  words[0] = 0x7FFF;
  for (int i = 1; i < prec; ++i) words[i] = 0xFFFF;
}

int gen_to_words(LITTLENUM_TYPE *words, int precision, long exponent_bits) {
  prec = precision;
  const FLONUM_TYPE &f = generic_floating_point_number;
  const int total_bits = LITTLENUM_NUMBER_OF_BITS * precision;
  const int fraction_bits = total_bits - 1 - static_cast<int>(exponent_bits);
  const uint64_t sign_bit = uint64_t{1} << (total_bits - 1);
  const long exponent_max = (1L << exponent_bits) - 1;

  switch (f.sign) {
    case 0:  // NaN
      words[0] = 0x7FFF;
      for (int i = 1; i < precision; ++i) words[i] = 0xFFFF;
      return 0;
    case 'P':
    case 'N':
      put_words(words, precision,
                (f.sign == 'N' ? sign_bit : 0) |
                    (static_cast<uint64_t>(exponent_max) << fraction_bits));
      return 0;
    default:
      break;
  }
  uint64_t sign = f.sign == '-' ? sign_bit : 0;
  if (f.leader < f.low) {
    put_words(words, precision, sign);
    return 0;
  }

  bit_reader in = {&f, f.leader, LITTLENUM_NUMBER_OF_BITS};
  long zeros = 0;
  while (in.next() == 0) ++zeros;  // the leader is not zero, so a one bit comes
  long n = f.leader - f.low + 1;
  long exponent = LITTLENUM_NUMBER_OF_BITS * (f.exponent + n) - zeros +
                  (1L << (exponent_bits - 1)) - 2;
  uint64_t fraction = in.take(fraction_bits);
  unsigned round = in.next();
  bool sticky = in.rest_nonzero();
  // The powers of ten below 1 are cut short, so an exact tie (x.5 units) arrives as the
  // rounding bit 0 followed by nothing but ones: take it as the tie it is.
  if (!round && in.rest_all_ones(16)) {
    round = 1;
    sticky = false;
  }

  if (exponent >= exponent_max) {
    make_invalid_floating_point_number(words);
    return 1;
  }
  uint64_t bits;
  if (exponent >= 1) {
    bits = sign | (static_cast<uint64_t>(exponent) << fraction_bits) | fraction;
    // Nearest, ties to even; a carry out of the fraction raises the exponent.
    if (round && (sticky || (bits & 1))) bits += 1;
  } else {
    // Denormal: the hidden bit comes back and everything moves right by 1 - exponent.
    uint64_t significand = (uint64_t{1} << fraction_bits) | fraction;  // fraction_bits + 1 bits
    uint64_t with_round = (significand << 1) | round;
    long shift = 1 - exponent;
    uint64_t kept = shift + 1 < 64 ? with_round >> (shift + 1) : 0;
    unsigned dropped_top = shift < 64 ? static_cast<unsigned>((with_round >> shift) & 1u) : 0;
    uint64_t below = shift < 64 ? with_round & ((uint64_t{1} << shift) - 1) : with_round;
    sticky = sticky || below != 0;
    bits = sign | kept;
    // A carry out of an all-ones denormal gives the smallest normal number.
    if (dropped_top && (sticky || (bits & 1))) bits += 1;
  }
  put_words(words, precision, bits);
  return 0;
}

char *atof_ieee(char *str, int what_kind, LITTLENUM_TYPE *words) {
  int precision;
  long exponent_bits;
  switch (what_kind) {
    case 'f': case 'F': case 's': case 'S':
      precision = 2;
      exponent_bits = 8;
      break;
    case 'd': case 'D': case 'r': case 'R':
      precision = 4;
      exponent_bits = 11;
      break;
    default:
      prec = 0;
      make_invalid_floating_point_number(words);
      return nullptr;
  }
  prec = precision;

  // One spare littlenum below the digits, so that a zero's leader (one below the low
  // end) still points into the storage.
  static LITTLENUM_TYPE storage[1 + max_precision + guard_littlenums];
  std::memset(storage, 0, sizeof storage);
  LITTLENUM_TYPE *bits = storage + 1;
  FLONUM_TYPE saved = generic_floating_point_number;
  generic_floating_point_number = {bits, bits + precision + guard_littlenums - 1, bits - 1, 0,
                                   '+'};
  char *p = str;
  int status = atof_generic(&p, ".", "eE", &generic_floating_point_number);
  char *result = p;
  if (status) {
    make_invalid_floating_point_number(words);
    result = nullptr;
  } else {
    gen_to_words(words, precision, exponent_bits);
  }
  generic_floating_point_number = saved;
  return result;
}
