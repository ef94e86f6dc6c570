/*
 * Checks that CReadStatusText::Compose, with a byte count and an optional speed, gives exactly
 * what snprintf gives for the two "Read ... bytes" formats. The edge cases are fixed, and the
 * random ones are shaped like real downloads.
 */
#include "net/read_status_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <random>
#include <string>

namespace {

std::string Printed(std::uint32_t count) {
  char text[64];
  std::snprintf(text, sizeof text, "Read %u bytes", count);
  return text;
}

// 512 bytes holds even DBL_MAX under %.1f, whose 309 integer digits and ".0" make 311 characters.
std::string Printed(std::uint32_t count, double speed) {
  char text[512];
  std::snprintf(text, sizeof text, "Read %u bytes (%.1f Kb/s)", count, speed);
  return text;
}

TEST(ReadStatusTextTest, WritesWhatThePrintfFormatsWrite) {
  struct Case {
    std::uint32_t count;
    double speed;
    const char* expected;
  };
  // The count 4294967295 is the largest uint32_t. 4194303.9990234375 rounds up to 4194304.0,
  // carrying through every digit.
  const Case cases[] = {
      {1048576, 256.0, "Read 1048576 bytes (256.0 Kb/s)"},
      {0, 0.0, "Read 0 bytes (0.0 Kb/s)"},
      {4294967295U, 4194303.9990234375, "Read 4294967295 bytes (4194304.0 Kb/s)"},
      // Halves exactly representable round to even; the others as their binary value lies.
      {1, 0.25, "Read 1 bytes (0.2 Kb/s)"},
      {1, 0.75, "Read 1 bytes (0.8 Kb/s)"},
      {1, 0.05, "Read 1 bytes (0.1 Kb/s)"},
      {1, 0.35, "Read 1 bytes (0.3 Kb/s)"},
      {1, 9.95, "Read 1 bytes (9.9 Kb/s)"},
      {1, 1e20, "Read 1 bytes (100000000000000000000.0 Kb/s)"},
  };
  // One instance serves every call, so each Compose result must not depend on what earlier calls
  // composed.
  CReadStatusText text;
  for (const Case& c : cases) {
    EXPECT_EQ(text.Compose(c.count, c.speed), c.expected) << c.expected;
    EXPECT_EQ(text.Compose(c.count, c.speed), Printed(c.count, c.speed));
  }
  // Without a speed, the text ends after "bytes", with no bracket.
  EXPECT_EQ(text.Compose(0), "Read 0 bytes");
  EXPECT_EQ(text.Compose(4294967295U), "Read 4294967295 bytes");
  // The longest speed there is still fits.
  EXPECT_EQ(text.Compose(7, DBL_MAX), Printed(7, DBL_MAX));
}

TEST(ReadStatusTextTest, AgreesWithPrintfOnTheSpeedsADownloadProduces) {
  std::mt19937 random(20261212);
  std::uniform_int_distribution<std::uint32_t> counts;
  std::uniform_int_distribution<int> seconds(1, 3600);
  CReadStatusText text;
  for (int i = 0; i < 200000; ++i) {
    // Shifting right by i % 32 spreads counts over every magnitude. At i = 31 the count is 0 or 1;
    // at i = 0 it is the full 32-bit draw.
    const std::uint32_t count = counts(random) >> (i % 32);
    // The speed is kilobytes over 1 to 3600 seconds, so it runs from tiny fractions up to about
    // 4194304.
    const double speed = (count / 1024.0) / seconds(random);
    ASSERT_EQ(text.Compose(count, speed), Printed(count, speed));
    ASSERT_EQ(text.Compose(count), Printed(count));
  }
}

}  // namespace
