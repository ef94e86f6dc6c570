// The two Windows code pages the UI texts are stored in, converted for display.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Windows-1250 for 1250; Windows-1252 for every other code page.
std::string CodePageToUtf8(std::string_view bytes, int codePage);

}  // namespace platform
