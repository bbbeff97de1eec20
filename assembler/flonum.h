// Multi-precision floating numbers of 16-bit littlenums, least significant first, used to
// convert decimal literals to IEEE single and double exactly enough for correct rounding.
#pragma once

#include <cstdint>

#include "assembler/as.h"

constexpr int LITTLENUM_NUMBER_OF_BITS = 16;
constexpr uint32_t LITTLENUM_RADIX = 1u << LITTLENUM_NUMBER_OF_BITS;
constexpr LITTLENUM_TYPE LITTLENUM_MASK = 0xFFFF;

struct flonum {
  LITTLENUM_TYPE *low;        // least significant littlenum of the storage
  LITTLENUM_TYPE *high;       // most significant littlenum of the storage
  LITTLENUM_TYPE *leader;     // most significant littlenum in use; below low: zero
  long exponent;              // in littlenums: value = mantissa x 65536^exponent
  char sign;                  // '+', '-', 0 NaN, 'P' +inf, 'N' -inf
};
using FLONUM_TYPE = flonum;

// Entry k holds 10^(2^(k-1)) (entry 0 holds 1) and its reciprocal. The tables are
// computed on first use (flonum_konst_init): the positive entries exactly, the negative
// ones to the tables' precision.
constexpr int table_size_of_flonum_powers_of_ten = 13;
extern FLONUM_TYPE flonum_positive_powers_of_ten[];
extern FLONUM_TYPE flonum_negative_powers_of_ten[];
void flonum_konst_init();

void flonum_multip(const FLONUM_TYPE *a, const FLONUM_TYPE *b, FLONUM_TYPE *product);
void flonum_copy(const FLONUM_TYPE *in, FLONUM_TYPE *out);
void flonum_print(const FLONUM_TYPE *f);

// Returns 0, or ERROR_EXPONENT_OVERFLOW when the decimal exponent is beyond the tables.
int atof_generic(char **address_of_string_pointer, const char *string_of_decimal_marks,
                 const char *string_of_decimal_exponent_marks, FLONUM_TYPE *result);
constexpr int ERROR_EXPONENT_OVERFLOW = 2;

// generic_bignum and generic_floating_point_number (as.h) receive the parsers' results.
