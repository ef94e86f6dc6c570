// Text between the platform layer's narrow strings and the wide strings of the W functions.
// Paths, command lines and registry strings are UTF-8 on this side, as on every other
// platform; window texts are in their language's code page (see platform/locale.h).
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// Invalid input turns into U+FFFD rather than failing: a name is never cut short.
[[nodiscard]] std::wstring Utf8ToWide(std::string_view text);
[[nodiscard]] std::string WideToUtf8(std::wstring_view text);

// Text in the Windows code page `codePage` (1250, 1252, ...) to wide characters, never through
// the system's ANSI code page.
[[nodiscard]] std::wstring CodePageToWide(std::string_view text, unsigned codePage);

// The system's text for a Windows error code (FormatMessageW), without the trailing line end.
// `module`: a DLL whose message table has the code (wininet.dll), nullptr for the system's.
[[nodiscard]] std::string SystemErrorText(unsigned long code, void* module = nullptr);
// The system's text for the calling thread's last error, or "error N" when it has none.
[[nodiscard]] std::string LastErrorText();

}  // namespace platform::win32
