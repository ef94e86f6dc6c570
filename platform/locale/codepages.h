// The two Windows code pages the UI texts are stored in, converted for display.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Windows-1250 for 1250; Windows-1252 for every other code page.
std::string CodePageToUtf8(std::string_view bytes, int codePage);

// UTF-8 in the code page. A character it lacks becomes its base letter where it has one ("ą" in
// Windows-1252: "a"), as the system's best-fit conversion does, else "?"; so does each byte of
// a malformed sequence.
std::string Utf8ToCodePage(std::string_view utf8, int codePage);

}  // namespace platform
