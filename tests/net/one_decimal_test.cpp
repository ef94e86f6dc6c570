#include "net/one_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

std::string Written(double value) {
  char text[kOneDecimalMaxSize];
  return {text, WriteOneDecimal(text, value)};
}

std::string Printed(double value) {
  char text[kOneDecimalMaxSize + 1];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

TEST(OneDecimalTest, WritesWhatPrintfWritesAtTheEdges) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-0.04, "-0.0"},
      {-1.25, "-1.2"},
      // Ties exactly representable go to the even digit; the rest as their binary value lies.
      {0.25, "0.2"},
      {0.75, "0.8"},
      {0.05, "0.1"},
      {0.35, "0.3"},
      {0.95, "0.9"},
      {9.95, "9.9"},
      {9.96, "10.0"},
      {99.95, "100.0"},
      {1.0 / 32, "0.0"},
      {0.0625, "0.1"},
      {std::numeric_limits<double>::denorm_min(), "0.0"},
      {DBL_MIN, "0.0"},
      {4194303.9990234375, "4194304.0"},
      {9007199254740991.0, "9007199254740991.0"},  // 2^53 - 1: the last with a bit below 1
      {4503599627370495.5, "4503599627370495.5"},
      {9007199254740992.0, "9007199254740992.0"},
      {18446744073709551616.0, "18446744073709551616.0"},  // 2^64: past 64-bit integers
      {1e20, "100000000000000000000.0"},
      {1e300, nullptr},
      {DBL_MAX, nullptr},
      {-DBL_MAX, nullptr},
  };
  for (const Case& c : cases) {
    const std::string expected = c.expected ? c.expected : Printed(c.value);
    EXPECT_EQ(Written(c.value), expected) << expected;
    EXPECT_EQ(Written(c.value), Printed(c.value));
  }
  EXPECT_EQ(Written(DBL_MAX).size(), 309U + 2U);
  EXPECT_EQ(Written(-DBL_MAX).size(), kOneDecimalMaxSize);
  // Not numbers, written as the C library of the Linux build writes them.
  EXPECT_EQ(Written(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(Written(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(Written(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(Written(-std::numeric_limits<double>::quiet_NaN()), "-nan");
}

TEST(OneDecimalTest, AgreesWithPrintfAcrossEveryMagnitude) {
  std::mt19937_64 random(20261213);
  // Any bit pattern that is a finite number: every exponent, subnormals included.
  for (int i = 0; i < 100000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(Written(value), Printed(value)) << std::bit_cast<std::uint64_t>(value);
  }
  // Values near ties: k/20 for k up to a few million lands on or next to .x5 every time.
  for (std::uint32_t k = 0; k < 4000000; k += 13) {
    const double value = k / 20.0;
    ASSERT_EQ(Written(value), Printed(value)) << k;
    ASSERT_EQ(Written(std::nextafter(value, 0.0)), Printed(std::nextafter(value, 0.0))) << k;
    ASSERT_EQ(Written(std::nextafter(value, 1e9)), Printed(std::nextafter(value, 1e9))) << k;
  }
}

}  // namespace
