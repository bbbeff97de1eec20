// Multiplying flonums: the full littlenum product is formed column by column from the
// least significant end; littlenums below the product's precision are dropped.
#include "assembler/flonum.h"

#include "assembler/messages.h"

// Internal checks name this module.
#define yomp_check(p) ((p) ? (void)0 : yomp_assert("flonum-mult.cpp", __LINE__, __func__))

#include <cstdio>

namespace {
// Largest operand: the exact 10^4096 of the power table, 851 littlenums.
constexpr long max_operand = 1024;
}  // namespace

void flonum_multip(const FLONUM_TYPE *a, const FLONUM_TYPE *b, FLONUM_TYPE *product) {
  if ((a->sign != '+' && a->sign != '-') || (b->sign != '+' && b->sign != '-')) {
    product->sign = 0;
    return;
  }
  product->sign = a->sign == b->sign ? '+' : '-';
  long na = a->leader - a->low + 1;
  long nb = b->leader - b->low + 1;
  long capacity = product->high - product->low + 1;
  if (na <= 0 || nb <= 0) {
    product->leader = product->low - 1;
    product->exponent = 0;
    return;
  }
  yomp_check(na <= max_operand && nb <= max_operand);

  // Columns, with a 64-bit accumulator carrying into the next column.
  static LITTLENUM_TYPE full[2 * max_operand + 1];
  long n = na + nb;
  uint64_t carry = 0;
  for (long col = 0; col < n; ++col) {
    uint64_t sum = carry;
    carry = 0;
    long i_lo = col - (nb - 1) > 0 ? col - (nb - 1) : 0;
    long i_hi = col < na - 1 ? col : na - 1;
    for (long i = i_lo; i <= i_hi; ++i) {
      // At most max_operand terms below 2^32 each: no overflow.
      sum += static_cast<uint64_t>(a->low[i]) * b->low[col - i];
    }
    carry += sum >> LITTLENUM_NUMBER_OF_BITS;
    full[col] = static_cast<LITTLENUM_TYPE>(sum & LITTLENUM_MASK);
  }
  // The product of na and nb littlenums fits in na + nb of them.
  long used = n;
  while (used > 0 && full[used - 1] == 0) --used;
  if (used == 0) {
    product->leader = product->low - 1;
    product->exponent = 0;
    return;
  }
  long dropped = used > capacity ? used - capacity : 0;
  long kept = used - dropped;
  for (long i = 0; i < kept; ++i) product->low[i] = full[dropped + i];
  for (long i = kept; i < capacity; ++i) product->low[i] = 0;
  product->leader = product->low + kept - 1;
  product->exponent = a->exponent + b->exponent + dropped;
}

void flonum_print(const FLONUM_TYPE *f) {
  std::printf("flonum sign %c exponent %ld:", f->sign ? f->sign : '0', f->exponent);
  for (const LITTLENUM_TYPE *p = f->leader; p >= f->low; --p) std::printf(" %04x", *p);
  std::printf("\n");
}
