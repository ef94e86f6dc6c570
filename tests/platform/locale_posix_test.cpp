// The POSIX locale back end: the UI language and code page from the locale variables.
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

#include "tests/support/sandbox.h"

namespace {

using kestrel::test::ScopedEnv;

// One environment setting: nullptr leaves a variable unset, "" sets it empty. expected is the
// language identifier, nullopt when none is found.
struct EnvCase {
  const char* language;
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  std::optional<std::uint16_t> expected;
  int codePage;
};

TEST(LocaleTest, UiLanguageComesFromTheFirstSetVariable) {
  // LANGUAGE beats LC_ALL, which beats LC_MESSAGES, which beats LANG, and an empty value counts as
  // unset. Only LANGUAGE's first colon-separated entry counts. C, POSIX, C.UTF-8 and unknown names
  // give no language, and country and modifier are ignored. The code page follows the chosen
  // language: Polish gives 1250, the rest 1252.
  const EnvCase cases[] = {
      {nullptr, nullptr, nullptr, nullptr, std::nullopt, 1252},
      {nullptr, nullptr, nullptr, "", std::nullopt, 1252},
      {nullptr, nullptr, nullptr, "C", std::nullopt, 1252},
      {nullptr, nullptr, nullptr, "POSIX", std::nullopt, 1252},
      {nullptr, nullptr, nullptr, "C.UTF-8", std::nullopt, 1252},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", 0x0407, 1252},
      {nullptr, nullptr, nullptr, "de_CH", 0x0407, 1252},
      {nullptr, nullptr, nullptr, "pl_PL.UTF-8", 0x0415, 1250},
      {nullptr, nullptr, nullptr, "fr_FR@euro", 0x040C, 1252},
      {nullptr, nullptr, "pl_PL", "de_DE", 0x0415, 1250},
      {nullptr, "en_GB", "pl_PL", "de_DE", 0x0409, 1252},
      {"de:pl", "en_GB", "pl_PL", "fr_FR", 0x0407, 1252},
      {"", "", "", "pl_PL", 0x0415, 1250},
      {nullptr, nullptr, nullptr, "xx_YY", std::nullopt, 1252},
  };
  // All four variables are set or unset on every pass, so no case inherits another's values.
  for (const EnvCase& c : cases) {
    ScopedEnv language("LANGUAGE", c.language);
    ScopedEnv lcAll("LC_ALL", c.lcAll);
    ScopedEnv lcMessages("LC_MESSAGES", c.lcMessages);
    ScopedEnv lang("LANG", c.lang);
    SCOPED_TRACE(std::string("LANG=") + (c.lang ? c.lang : "(unset)"));
    EXPECT_EQ(platform::UserDefaultUiLanguage(), c.expected);
    EXPECT_EQ(platform::ProcessCodePage(), c.codePage);
  }
}

// System messages come in the C library's character set: UTF-8 in a UTF-8 locale, ASCII in the
// "C" one, where a byte outside it cannot be read.
TEST(LocaleTest, SystemMessagesAreReadInTheLocalesCharacterSet) {
  // Copied into a string because the pointer setlocale returns may be overwritten by a later call.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  // With this LANG the process code page is 1252, as the first test shows for de_DE.UTF-8, and
  // LC_ALL is cleared so it cannot override it.
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  ScopedEnv lcAll("LC_ALL", nullptr);
  const struct {
    const char* locale;
    const char* message;
    const char* expected;
  } cases[] = {
      {"C", "Connection refused", "Connection refused"},
      {"C", "Ger\xE4t", "Ger?t"},
      {"C.UTF-8", "Ger\xC3\xA4t", "Ger\xE4t"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
    // In "C" the byte outside ASCII becomes "?"; in C.UTF-8 the two-byte sequence becomes the
    // single code page byte 0xE4.
    EXPECT_EQ(platform::SystemMessageToWindowText(c.message), c.expected) << c.locale << ": " << c.message;
  }
  // Puts LC_CTYPE back so later tests run in the locale they started with.
  std::setlocale(LC_CTYPE, previous.c_str());
}

}  // namespace
