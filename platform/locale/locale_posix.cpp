// The UI language from the locale variables LANGUAGE (first entry of its list), LC_ALL,
// LC_MESSAGES, LANG: the first one set and non-empty wins; "C" and "POSIX" name no language.
#include <cstdlib>

#include "platform/locale.h"

namespace platform {
namespace {

constexpr std::uint16_t kSubLanguageDefault = 0x01;

// The locale name that decides the UI language, as the C library would choose it for messages.
std::string_view UiLocaleName() {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string_view name(value);
    if (std::string_view(variable) == "LANGUAGE") name = name.substr(0, name.find(':'));
    return name;
  }
  return {};
}

}  // namespace

std::optional<std::uint16_t> UserDefaultUiLanguage() {
  std::string_view name = UiLocaleName();
  // "de_CH.UTF-8@euro" -> "de"
  name = name.substr(0, name.find_first_of("_.@"));
  const std::uint16_t primary = PrimaryLanguageFromCode(name);
  if (primary == 0) return std::nullopt;
  return static_cast<std::uint16_t>(primary | (kSubLanguageDefault << 10));
}

}  // namespace platform
