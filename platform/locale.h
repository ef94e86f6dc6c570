// The user's interface language and the process code page that follows from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The user's UI language as a language id (primary language in the low 10 bits, default
// sub-language above), as the platform's settings name it. Nothing when they name no language
// or one without an id here.
std::optional<std::uint16_t> UserDefaultUiLanguage();

// Windows primary language id for an ISO 639-1 code ("de" -> 0x07), or 0 when unknown.
std::uint16_t PrimaryLanguageFromCode(std::string_view code);

// The process code page: 1250 for a Polish UI, else 1252.
int ProcessCodePage();

// Window texts (process code page) as UTF-8 for display.
std::string WindowTextToUtf8(std::string_view text);

// UTF-8 (a path, a name) as a window text; what the code page lacks is replaced (see
// platform/locale/codepages.h).
std::string Utf8ToWindowText(std::string_view text);

// A message the system wrote in the user's language and character set (an error's text from
// the C library, the HTTP library or the system's message table) as a window text. Every back
// end hands its system messages up through this, so that they read like the program's own texts.
std::string SystemMessageToWindowText(std::string_view message);

}  // namespace platform
