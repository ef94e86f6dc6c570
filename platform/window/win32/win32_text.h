// Window texts at the boundary of the Win32 API, which takes UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Window texts are bytes in the process code page (1250 or 1252 by the UI language), converted
// with that code page itself, never with the system's ANSI code page, which may differ.
std::wstring WindowTextToWide(std::string_view text);
std::string WideToWindowText(std::wstring_view text);

}  // namespace platform
