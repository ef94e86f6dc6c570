#include "platform/locale.h"

#include <gtest/gtest.h>

#include "platform/locale/codepages.h"

namespace {

TEST(LocaleTest, CodePagesConvertTheirHighHalf) {
  EXPECT_EQ(platform::CodePageToUtf8("\xE4\xFC\x80", 1252), "äü€");
  EXPECT_EQ(platform::CodePageToUtf8("\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x8C\xBF", 1250), "ąćęłńóśŚż");
  EXPECT_EQ(platform::CodePageToUtf8("plain", 1250), "plain");
  EXPECT_EQ(platform::CodePageToUtf8("\x81", 1252), "\xEF\xBF\xBD");  // undefined byte
}

}  // namespace
