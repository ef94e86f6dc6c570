// The UI language from the locale variables LANGUAGE (first entry of its list), LC_ALL,
// LC_MESSAGES, LANG: the first one set and non-empty wins; "C" and "POSIX" name no language.
// System messages come in the character set of the C library's locale (nl_langinfo), which the
// window toolkit sets from the same variables.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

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

struct IconvCloser {
  void operator()(iconv_t handle) const { ::iconv_close(handle); }
};
using UniqueIconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// Text in the locale's character set `codeset` as UTF-8; a byte it cannot read becomes "?".
std::string LocaleTextToUtf8(std::string_view text, const char* codeset) {
  iconv_t opened = ::iconv_open("UTF-8", codeset);
  if (reinterpret_cast<std::intptr_t>(opened) == -1) return std::string(text);  // a character set iconv lacks
  const UniqueIconv converter(opened);
  std::string out;
  std::string input(text);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPosition = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t converted = ::iconv(converter.get(), &in, &inLeft, &outPosition, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPosition - buffer));
    if (converted == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += '?';
      ++in;
      --inLeft;
    }
  }
  return out;
}

}  // namespace

std::string SystemMessageToWindowText(std::string_view message) {
  const char* codeset = ::nl_langinfo(CODESET);
  if (std::string_view(codeset) == "UTF-8") return Utf8ToWindowText(message);
  return Utf8ToWindowText(LocaleTextToUtf8(message, codeset));
}

std::optional<std::uint16_t> UserDefaultUiLanguage() {
  std::string_view name = UiLocaleName();
  // "de_CH.UTF-8@euro" -> "de"
  name = name.substr(0, name.find_first_of("_.@"));
  const std::uint16_t primary = PrimaryLanguageFromCode(name);
  if (primary == 0) return std::nullopt;
  return static_cast<std::uint16_t>(primary | (kSubLanguageDefault << 10));
}

}  // namespace platform
