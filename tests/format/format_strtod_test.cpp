// The runtime's strtod (NyStrtod): bit for bit with the C library where its
// digit-by-digit arithmetic is exact, within 1e-14 of it elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/format/format.h"

namespace {

uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(Strtod, PartTable) {
  struct Case {
    const char* text;
    double value;
    size_t used;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"0.3", 0.30000000000000004, 3},
      {"3.14159", 3.1415900000000003, 7},
      {"1e1000", 1.7976931348623157e308, 6},
      {"1e-1000", 0.0, 7},
      {"1e-320", 0.0, 6},
      {"1e309", inf, 5},
      {"1e23", 1e23, 4},
      {"1e", 1.0, 1},
      {"1e+", 1.0, 1},
      {"1E5", 1e5, 3},
      {"  -2.5xyz", -2.5, 6},
      {"+.5", 0.5, 3},
      {"5.", 5.0, 2},
      {".", 0.0, 1},
      {"-", 0.0, 1},
      {"  +", 0.0, 3},
      {"abc", 0.0, 0},
      {"", 0.0, 0},
      {"inf", 0.0, 0},   // no infinity form
      {"nan", 0.0, 0},   // no NaN form
      {"0x10", 0.0, 1},  // no hexadecimal form: the 0, then x ends it
      {"1e-5", 1.0 * (1.0 / 1e5), 4},
      {"123e-2", 123.0 * (1.0 / 1e2), 6},
      {"1e300", 1e100 * 1e100 * 1e100, 5},
      {"2e308", inf, 5},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    const double v = NyStrtod(c.text, &end);
    EXPECT_EQ(bits(v), bits(c.value)) << c.text << " gave " << v;
    EXPECT_EQ(size_t(end - c.text), c.used) << c.text;
    EXPECT_EQ(bits(NyStrtod(c.text, nullptr)), bits(c.value)) << c.text;
  }
}

TEST(Strtod, MinusZeroIsPositiveZero) {
  EXPECT_FALSE(std::signbit(NyStrtod("-0", nullptr)));
  EXPECT_FALSE(std::signbit(NyStrtod("-0.000e5", nullptr)));
  EXPECT_TRUE(std::signbit(NyStrtod("-1e-400", nullptr)) == false);
  EXPECT_TRUE(std::signbit(NyStrtod("-1", nullptr)));
}

TEST(Strtod, OnlyTheFirst59FractionDigitsCount) {
  const std::string at59 = "0." + std::string(58, '0') + "1";
  const std::string at60 = "0." + std::string(59, '0') + "1";
  EXPECT_EQ(bits(NyStrtod(at59.c_str(), nullptr)), bits(1e-59));
  char* end = nullptr;
  EXPECT_EQ(NyStrtod(at60.c_str(), &end), 0.0);
  EXPECT_EQ(size_t(end - at60.c_str()), at60.size());  // the digit is taken, and ignored
}

// Integer mantissas up to 2^53 and exponents 0 to 22: every step of NyStrtod's
// arithmetic is exact but the last product, which is correctly rounded, so the result
// is the C library's to the bit.
TEST(Strtod, ExactCasesMatchTheCLibraryBitForBit) {
  const uint64_t seed = 0x5EED0002u;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + int(rng() % 16);
    uint64_t m = rng() % (uint64_t(1) << 53);
    uint64_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    m %= limit;
    const int e = int(rng() % 23);
    std::string text = std::to_string(m);
    if (rng() % 2) text += (rng() % 2 ? "e" : "E") + std::string(rng() % 2 ? "+" : "") + std::to_string(e);
    if (rng() % 4 == 0) text = "-" + text;
    if (rng() % 8 == 0) text = " \t" + text;
    char* endNy = nullptr;
    char* endC = nullptr;
    const double ny = NyStrtod(text.c_str(), &endNy);
    const double c = std::strtod(text.c_str(), &endC);
    if (m == 0) {
      ASSERT_EQ(ny, c) << text;  // minus zero is positive zero here
      ASSERT_FALSE(std::signbit(ny)) << text;
    } else {
      ASSERT_EQ(bits(ny), bits(c)) << text << " seed " << seed;
    }
    ASSERT_EQ(endNy, endC) << text;
  }
  // Halves, quarters and the like: every fraction step is exact too.
  const char* exact[] = {"0.5", "0.25", "0.125", "2.5", "1.5e3", "-7.5", "1.25e-0", "1024.5", "0.5e1"};
  for (const char* text : exact) EXPECT_EQ(bits(NyStrtod(text, nullptr)), bits(std::strtod(text, nullptr))) << text;
}

TEST(Strtod, ElsewhereWithin1e14OfTheCLibrary) {
  const uint64_t seed = 0x5EED0003u;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 rng(seed);
  double worst = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    if (rng() % 4 == 0) text += rng() % 2 ? "-" : "+";
    const int intDigits = int(rng() % 18);
    const int fracDigits = int(rng() % 25);
    for (int d = 0; d < intDigits; ++d) text += char('0' + rng() % 10);
    if (fracDigits > 0 || intDigits == 0) {
      text += '.';
      for (int d = 0; d < fracDigits; ++d) text += char('0' + rng() % 10);
    }
    if (intDigits == 0 && fracDigits == 0) text += '1';
    if (rng() % 3 != 0) {
      const int e = int(rng() % 561) - 280;
      text += "e" + std::to_string(e);
    }
    char* endNy = nullptr;
    char* endC = nullptr;
    const double ny = NyStrtod(text.c_str(), &endNy);
    const double c = std::strtod(text.c_str(), &endC);
    ASSERT_EQ(endNy, endC) << text;
    if (c == 0.0 || std::fabs(c) < 1e-290 || std::fabs(c) > 1e290) continue;  // zero, and where the scaling leaves the normal range
    const double rel = std::fabs(ny - c) / std::fabs(c);
    worst = std::max(worst, rel);
    ASSERT_LE(rel, 1e-14) << text << " gave " << ny << " not " << c << " seed " << seed;
  }
  RecordProperty("worst", std::to_string(worst));
}

}  // namespace
