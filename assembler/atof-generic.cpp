// Decimal literal to flonum: sign, "nan"/"inf", digits with an optional point and
// exponent. Only the digits that the result's precision can use are kept; the integer they
// form is multiplied by the power of ten built from the tables by binary decomposition.
#include "assembler/flonum.h"

#include "assembler/messages.h"

// Internal checks name this module.
#define yomp_check(p) ((p) ? (void)0 : yomp_assert("atof-generic.cpp", __LINE__, __func__))

#include <cstring>
#include <strings.h>

namespace {

constexpr long max_power_precision = 16;   // littlenums of the running power
constexpr long max_exponent_magnitude = (1L << table_size_of_flonum_powers_of_ten) - 1;
constexpr long max_digits = 200;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void set_zero(FLONUM_TYPE *f) {
  f->leader = f->low - 1;
  f->exponent = 0;
}

}  // namespace

int atof_generic(char **address_of_string_pointer, const char *string_of_decimal_marks,
                 const char *string_of_decimal_exponent_marks, FLONUM_TYPE *result) {
  yomp_check(string_of_decimal_marks[0] == '.' && string_of_decimal_marks[1] == 0);
  flonum_konst_init();

  char *p = *address_of_string_pointer;
  char sign = '+';
  if (*p == '+' || *p == '-') sign = *p++;

  if (strncasecmp(p, "nan", 3) == 0) {
    set_zero(result);
    result->sign = 0;
    *address_of_string_pointer = p + 3;
    return 0;
  }
  if (strncasecmp(p, "inf", 3) == 0) {
    p += 3;
    if (strncasecmp(p, "inity", 5) == 0) p += 5;
    set_zero(result);
    result->sign = sign == '+' ? 'P' : 'N';
    *address_of_string_pointer = p;
    return 0;
  }

  long precision = result->high - result->low + 1;
  long digit_limit = ((precision - 1) * LITTLENUM_NUMBER_OF_BITS * 1000000L) / 3321928L + 2;
  if (digit_limit > max_digits) digit_limit = max_digits;
  char digits[max_digits];
  long count = 0;
  long decimal_exponent = 0;

  while (*p == '0') ++p;
  for (; is_digit(*p); ++p) {
    if (count < digit_limit)
      digits[count++] = *p;
    else
      ++decimal_exponent;
  }
  if (*p == '.') {
    ++p;
    if (count == 0) {
      for (; *p == '0'; ++p) --decimal_exponent;
    }
    for (; is_digit(*p); ++p) {
      if (count < digit_limit) {
        digits[count++] = *p;
        --decimal_exponent;
      }
    }
  }
  // Trailing zeros of the fraction carry no value.
  while (count > 0 && digits[count - 1] == '0' && decimal_exponent < 0) {
    --count;
    ++decimal_exponent;
  }
  if (*p && std::strchr(string_of_decimal_exponent_marks, *p)) {
    ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long value = 0;
    for (; is_digit(*p); ++p) {
      // Saturates: anything this large is beyond the tables anyway.
      if (value <= max_exponent_magnitude * 10) value = value * 10 + (*p - '0');
    }
    decimal_exponent += negative ? -value : value;
  }
  *address_of_string_pointer = p;

  // The digits as an integer of littlenums.
  long size = (count * 3321928L / 1000000L + 1) / LITTLENUM_NUMBER_OF_BITS + 2;
  // Each storage has a spare littlenum below its low end, where a zero's leader points.
  LITTLENUM_TYPE integer_storage[1 + max_digits / 4 + 4];
  std::memset(integer_storage, 0, sizeof integer_storage);
  LITTLENUM_TYPE *integer_digits = integer_storage + 1;
  long used = 0;
  for (long i = 0; i < count; ++i) {
    uint32_t carry = static_cast<uint32_t>(digits[i] - '0');
    for (long j = 0; j < used; ++j) {
      uint32_t v = integer_digits[j] * 10u + carry;
      integer_digits[j] = static_cast<LITTLENUM_TYPE>(v & LITTLENUM_MASK);
      carry = v >> LITTLENUM_NUMBER_OF_BITS;
    }
    if (carry) {
      if (used >= size) yomp_fatal("failed sanity check.");
      integer_digits[used++] = static_cast<LITTLENUM_TYPE>(carry);
    }
  }
  FLONUM_TYPE integer = {integer_digits, integer_digits + size - 1,
                         integer_digits + used - 1, 0, '+'};

  long magnitude = decimal_exponent < 0 ? -decimal_exponent : decimal_exponent;
  if (magnitude > max_exponent_magnitude) {
    set_zero(result);
    result->sign = sign;
    return ERROR_EXPONENT_OVERFLOW;
  }
  const FLONUM_TYPE *table =
      decimal_exponent < 0 ? flonum_negative_powers_of_ten : flonum_positive_powers_of_ten;
  LITTLENUM_TYPE power_a[1 + max_power_precision], power_b[1 + max_power_precision];
  FLONUM_TYPE power = {power_a + 1, power_a + max_power_precision, nullptr, 0, '+'};
  FLONUM_TYPE spare = {power_b + 1, power_b + max_power_precision, nullptr, 0, '+'};
  flonum_copy(&table[0], &power);
  for (int k = 0; magnitude; ++k, magnitude >>= 1) {
    if (magnitude & 1) {
      flonum_multip(&power, &table[k + 1], &spare);
      FLONUM_TYPE t = power;
      power = spare;
      spare = t;
    }
  }
  flonum_multip(&integer, &power, result);
  result->sign = sign;
  return 0;
}
