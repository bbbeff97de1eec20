// The power-of-ten tables of the decimal converter, computed on first use.
//
// Entry k of each table is 10^(2^(k-1)) (entry 0 is 1) and its reciprocal. The positive
// entries are exact (trailing zero littlenums folded into the exponent); the negative
// ones are floor(65536^m / 10^n) cut to negative_precision littlenums, by exact long
// division.
#include "assembler/flonum.h"

#include "assembler/messages.h"

// Internal checks name this module.
#define yomp_check(p) ((p) ? (void)0 : yomp_assert("flonum-konst.cpp", __LINE__, __func__))

#include <cstring>

FLONUM_TYPE flonum_positive_powers_of_ten[table_size_of_flonum_powers_of_ten + 1];
FLONUM_TYPE flonum_negative_powers_of_ten[table_size_of_flonum_powers_of_ten + 1];

namespace {

constexpr long negative_precision = 20;
// 10^4096 has 851 littlenums; all exact entries together stay below this.
constexpr long positive_storage = 2048;
constexpr long max_exact = 1024;

LITTLENUM_TYPE positive_digits[positive_storage];
LITTLENUM_TYPE negative_digits[(table_size_of_flonum_powers_of_ten + 1) * negative_precision];
LITTLENUM_TYPE one_digit[1] = {1};
bool tables_ready = false;

// Exact 10^(2^(k-1)) for k = 1 .. 13, least significant littlenum first.
LITTLENUM_TYPE exact[table_size_of_flonum_powers_of_ten + 1][max_exact];
long exact_size[table_size_of_flonum_powers_of_ten + 1];

void square(const LITTLENUM_TYPE *in, long n, LITTLENUM_TYPE *out, long *out_n) {
  long m = 2 * n;
  uint64_t carry = 0;
  for (long col = 0; col < m; ++col) {
    uint64_t sum = carry;
    long lo = col - (n - 1) > 0 ? col - (n - 1) : 0;
    long hi = col < n - 1 ? col : n - 1;
    for (long i = lo; i <= hi; ++i) sum += static_cast<uint64_t>(in[i]) * in[col - i];
    out[col] = static_cast<LITTLENUM_TYPE>(sum & LITTLENUM_MASK);
    carry = sum >> LITTLENUM_NUMBER_OF_BITS;
  }
  while (m > 1 && out[m - 1] == 0) --m;
  *out_n = m;
}

long bit_length(const LITTLENUM_TYPE *d, long n) {
  long bits = (n - 1) * LITTLENUM_NUMBER_OF_BITS;
  for (unsigned top = d[n - 1]; top; top >>= 1) ++bits;
  return bits;
}

// floor(65536^m / d) cut to its top `precision` littlenums, with m chosen so that the
// quotient has at least that many; stores the digits and returns the exponent.
long reciprocal(const LITTLENUM_TYPE *d, long n, LITTLENUM_TYPE *out, long precision,
                long *out_n) {
  long b = bit_length(d, n);
  long m = precision + (b + LITTLENUM_NUMBER_OF_BITS - 1) / LITTLENUM_NUMBER_OF_BITS;
  // Remainder r < 2d fits in n + 1 littlenums; it starts as the dividend's top b bits,
  // 2^(b-1), which is below d.
  static LITTLENUM_TYPE r[max_exact + 1];
  std::memset(r, 0, sizeof r);
  r[(b - 1) / LITTLENUM_NUMBER_OF_BITS] = static_cast<LITTLENUM_TYPE>(1u << ((b - 1) % LITTLENUM_NUMBER_OF_BITS));
  long qbits = m * LITTLENUM_NUMBER_OF_BITS + 1 - b;
  static LITTLENUM_TYPE q[2 * max_exact];
  long qn = (qbits + LITTLENUM_NUMBER_OF_BITS - 1) / LITTLENUM_NUMBER_OF_BITS;
  std::memset(q, 0, sizeof(LITTLENUM_TYPE) * static_cast<size_t>(qn));
  for (long bit = qbits - 1; bit >= 0; --bit) {
    // r = 2r
    unsigned carry = 0;
    for (long i = 0; i <= n; ++i) {
      unsigned v = (static_cast<unsigned>(r[i]) << 1) | carry;
      r[i] = static_cast<LITTLENUM_TYPE>(v & LITTLENUM_MASK);
      carry = v >> LITTLENUM_NUMBER_OF_BITS;
    }
    // r >= d ?
    bool ge = r[n] != 0;
    if (!ge) {
      ge = true;
      for (long i = n - 1; i >= 0; --i) {
        if (r[i] != d[i]) {
          ge = r[i] > d[i];
          break;
        }
      }
    }
    if (ge) {
      int borrow = 0;
      for (long i = 0; i <= n; ++i) {
        int v = static_cast<int>(r[i]) - (i < n ? d[i] : 0) - borrow;
        borrow = v < 0;
        r[i] = static_cast<LITTLENUM_TYPE>(v & LITTLENUM_MASK);
      }
      q[bit / LITTLENUM_NUMBER_OF_BITS] |=
          static_cast<LITTLENUM_TYPE>(1u << (bit % LITTLENUM_NUMBER_OF_BITS));
    }
  }
  while (qn > 1 && q[qn - 1] == 0) --qn;
  long dropped = qn > precision ? qn - precision : 0;
  for (long i = 0; i < qn - dropped; ++i) out[i] = q[dropped + i];
  *out_n = qn - dropped;
  return -m + dropped;
}

}  // namespace

void flonum_konst_init() {
  if (tables_ready) return;
  tables_ready = true;

  exact[1][0] = 10;
  exact_size[1] = 1;
  for (int k = 2; k <= table_size_of_flonum_powers_of_ten; ++k)
    square(exact[k - 1], exact_size[k - 1], exact[k], &exact_size[k]);

  FLONUM_TYPE one = {one_digit, one_digit, one_digit, 0, '+'};
  flonum_positive_powers_of_ten[0] = one;
  flonum_negative_powers_of_ten[0] = one;

  long used = 0;
  for (int k = 1; k <= table_size_of_flonum_powers_of_ten; ++k) {
    long n = exact_size[k];
    long skip = 0;
    while (skip < n - 1 && exact[k][skip] == 0) ++skip;
    LITTLENUM_TYPE *p = positive_digits + used;
    yomp_check(used + n - skip <= positive_storage);
    std::memcpy(p, exact[k] + skip, sizeof(LITTLENUM_TYPE) * static_cast<size_t>(n - skip));
    used += n - skip;
    flonum_positive_powers_of_ten[k] = {p, p + (n - skip - 1), p + (n - skip - 1), skip, '+'};

    LITTLENUM_TYPE *np = negative_digits + k * negative_precision;
    long nn = 0;
    long exponent = reciprocal(exact[k], n, np, negative_precision, &nn);
    flonum_negative_powers_of_ten[k] = {np, np + nn - 1, np + nn - 1, exponent, '+'};
  }
}
