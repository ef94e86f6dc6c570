#include <gtest/gtest.h>

#include "platform/locale.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

TEST(Win32Locale, UiLanguageIsTheSystemsAndDecidesTheCodePage) {
  const auto language = UserDefaultUiLanguage();
  ASSERT_TRUE(language);
  EXPECT_EQ(*language, ::GetUserDefaultUILanguage());
  const bool polish = (*language & 0x3FF) == 0x15;
  EXPECT_EQ(ProcessCodePage(), polish ? 1250 : 1252);
}

TEST(Win32Locale, WindowTextsConvertFromTheirCodePage) {
  // 0xB9 is a with ogonek in 1250 and superscript one in 1252.
  const std::string converted = WindowTextToUtf8("\xB9");
  EXPECT_EQ(converted, ProcessCodePage() == 1250 ? "\xC4\x85" : "\xC2\xB9");
}

}  // namespace
}  // namespace platform
