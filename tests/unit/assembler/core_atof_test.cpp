// Decimal literals to IEEE single and double words, checked against the host's correctly
// rounded strtof and strtod: a table of edge values and a large seeded sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "assembler/atof-ieee.h"
#include "assembler/messages.h"

namespace {

// Turns decimal literals into IEEE words and compares the bits with the host's own conversion.
// convert runs atof_ieee and packs its output into one integer, and expect_like_host uses it for
// both formats, fed by the edge table and by the random sample. The last two tests cover what the
// host can't settle: the fixed NaN words, the error cases and the place where reading stops.
struct words {
  bool ok;
  uint64_t bits;
};

// The words come most significant first, so each step shifts the earlier ones up: 0x3F80, 0x0000
// for 1.0 as a float becomes 0x3F800000. A letter other than 'f' packs four words. The end pointer
// refers to the local buffer, so only whether it is null is passed on.
words convert(const char *text, int letter) {
  LITTLENUM_TYPE w[4] = {};
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", text);
  char *end = atof_ieee(buf, letter, w);
  int n = letter == 'f' ? 2 : 4;
  uint64_t bits = 0;
  for (int i = 0; i < n; ++i) bits = (bits << 16) | w[i];
  return {end != nullptr, bits};
}

uint64_t host_double(const char *text) {
  double d = std::strtod(text, nullptr);
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

uint32_t host_float(const char *text) {
  float f = std::strtof(text, nullptr);
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Values the host represents: the conversion must agree bit for bit in both formats
// (float overflow is left to the test below, since it gives an error instead of inf).
void expect_like_host(const char *text) {
  words d = convert(text, 'd');
  EXPECT_TRUE(d.ok) << text;
  EXPECT_EQ(d.bits, host_double(text)) << text;
  float f = std::strtof(text, nullptr);
  // strncmp gives nonzero on a difference, so a finite literal too large for a float, such as
  // 1e308, stops here, while one spelt inf goes on to the comparison.
  if (std::isinf(f) && std::strncmp(text, "inf", 3) && std::strncmp(text, "-inf", 4)) return;
  words s = convert(text, 'f');
  EXPECT_EQ(s.bits, host_float(text)) << text;
}

TEST(AtofIeee, EdgeValuesAgreeWithTheHost) {
  static const char *const table[] = {
      "1.0", "0.1", "-0.0", "0", "1", "-1", "2.5", "3.4028234e38", "3.4028235e38",
      "1.17549435e-38", "1.1754942e-38", "1e-40", "1e-45", "7e-46", "1.4e-45",
      "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9e-324", "1e-320",
      "1.7976931348623157e308", "123456789012345678901234567890",
      "16777217", "16777219", "9007199254740993", "8513995.5", "8513996.5", "0.5e1",
      ".25", "00012.5000", "1E10", "1e+10", "+7", "1e22", "1e23", "5e-324",
      "0.000000000000000000000000000000000000000000001",
      "3.141592653589793238462643383279502884197169399375105820974944592307816406286",
      "inf", "-inf", "Infinity",
  };
  for (const char *text : table) expect_like_host(text);
}

TEST(AtofIeee, SeededSampleAgreesWithTheHost) {
  // The seed is fixed so that a failing literal turns up again on the next run.
  std::mt19937_64 rng(20261227);
  char text[64];
  for (int i = 0; i < 20000; ++i) {
    switch (i % 3) {
      case 0: {
        uint64_t r = rng();
        double x;
        std::memcpy(&x, &r, 8);
        if (!std::isfinite(x)) continue;
        // Seventeen significant digits identify a double and nine, in the next case, a float, so a
        // correct conversion must return to exactly x.
        std::snprintf(text, sizeof text, "%.17g", std::fabs(x));
        break;
      }
      case 1: {
        uint32_t r = static_cast<uint32_t>(rng());
        float x;
        std::memcpy(&x, &r, 4);
        if (!std::isfinite(x)) continue;
        std::snprintf(text, sizeof text, "%.9g", std::fabs(x));
        break;
      }
      default:
        // Exponents run from -40 to 39, which takes floats through the subnormal range and past
        // overflow.
        std::snprintf(text, sizeof text, "%u.%ue%d", static_cast<unsigned>(rng() % 100000),
                      static_cast<unsigned>(rng() % 1000), static_cast<int>(rng() % 80) - 40);
        break;
    }
    expect_like_host(text);
  }
}

TEST(AtofIeee, FixedPatternsAndFailures) {
  EXPECT_EQ(convert("nan", 'f').bits, 0x7FFFFFFFu);
  EXPECT_EQ(convert("NaN", 'd').bits, 0x7FFFFFFFFFFFFFFFu);
  EXPECT_EQ(convert("-INF", 'f').bits, 0xFF800000u);
  EXPECT_EQ(convert("-0.0", 'd').bits, 0x8000000000000000u);

  // The error count is cumulative, so the test compares it with its starting value.
  int errors = had_errors();
  testing::internal::CaptureStderr();
  words big = convert("1e39", 'f');
  words huge = convert("1e9000", 'd');
  words letter = convert("1.0", 'q');
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: cannot create floating-point number"), std::string::npos);
  EXPECT_EQ(had_errors(), errors + 3);
  EXPECT_TRUE(big.ok);  // the literal was read; its words are the invalid pattern
  EXPECT_EQ(big.bits, 0x7FFFFFFFu);
  EXPECT_FALSE(huge.ok);
  // The words are filled in even when the returned pointer is null.
  EXPECT_EQ(huge.bits, 0x7FFFFFFFFFFFFFFFu);
  EXPECT_FALSE(letter.ok);
}

TEST(AtofIeee, StopsAfterTheLiteral) {
  char text[] = "1.5e3,next";
  LITTLENUM_TYPE w[4];
  char *end = atof_ieee(text, 'd', w);
  ASSERT_NE(end, nullptr);
  EXPECT_STREQ(end, ",next");
  // One hundred mantissa digits are accepted; only the useful ones count.
  std::string digits = "1." + std::string(99, '3');
  std::snprintf(text, sizeof text, "x");
  EXPECT_EQ(convert(digits.c_str(), 'd').bits, host_double(digits.c_str()));
}

}  // namespace
