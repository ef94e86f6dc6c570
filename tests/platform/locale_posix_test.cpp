// The POSIX locale back end: the UI language and code page from the locale variables.
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/sandbox.h"

namespace {

using kestrel::test::ScopedEnv;

struct EnvCase {
  const char* language;
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  std::optional<std::uint16_t> expected;
  int codePage;
};

TEST(LocaleTest, UiLanguageComesFromTheFirstSetVariable) {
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

}  // namespace
