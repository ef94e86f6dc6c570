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

// What the window layer gets of UTF-8 text (paths, the system's messages): the code page's own
// character where it has one, the base letter or "?" where it has not.
TEST(LocaleTest, Utf8BecomesTheCodePageWithSoundReplacements) {
  const struct {
    const char* utf8;
    int codePage;
    const char* expected;
  } cases[] = {
      {"Das Gerät ist belegt", 1252, "Das Ger\xE4t ist belegt"},
      {"Brak dostępu, zajęte, żółć", 1250, "Brak dost\xEApu, zaj\xEAte, \xBF\xF3\xB3\xE6"},
      {"Brak dostępu, żółć", 1252, "Brak dostepu, z\xF3lc"},  // base letters where 1252 lacks them
      {"Gerät", 1250, "Ger\xE4t"},                             // both code pages have "ä"
      {"€ „quoted“", 1250, "\x80 \x84quoted\x93"},
      {"Ошибка", 1252, "??????"},                               // no Latin letter to fall back to
      {"plain", 1252, "plain"},
      {"cut \xC3", 1252, "cut ?"},                              // a sequence cut short
      {"\xC0\xAF \xED\xA0\x80", 1252, "?? ???"},              // overlong, a surrogate
      {"\xF0\x9F\x98\x80!", 1250, "?!"},                      // outside the BMP: one character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToCodePage(c.utf8, c.codePage), c.expected) << c.utf8 << " in " << c.codePage;
  }
}

TEST(LocaleTest, EveryCharacterOfTheCodePagesComesBackUnchanged) {
  for (const int codePage : {1250, 1252}) {
    for (int byte = 1; byte < 256; ++byte) {
      const std::string original(1, static_cast<char>(byte));
      const std::string utf8 = platform::CodePageToUtf8(original, codePage);
      if (utf8 == "\xEF\xBF\xBD") continue;  // a byte the code page leaves undefined
      EXPECT_EQ(platform::Utf8ToCodePage(utf8, codePage), original) << codePage << ": " << byte;
    }
  }
}

}  // namespace
