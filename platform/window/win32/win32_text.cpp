/*
 * Converts window texts between bytes in the process code page and UTF-16. The wide direction is
 * left to win32::CodePageToWide. The narrow direction calls WideCharToMultiByte twice: first for
 * the length, then to fill a string of that size.
 */
#include "platform/window/win32/win32_text.h"

#include <climits>

#include "platform/locale.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::wstring WindowTextToWide(std::string_view text) {
  return win32::CodePageToWide(text, static_cast<unsigned>(ProcessCodePage()));
}

std::string WideToWindowText(std::wstring_view text) {
  // Empty input, or input too long for the API's int count, gives an empty string, and so does a
  // failed length query.
  if (text.empty() || text.size() > INT_MAX) return {};
  const auto codePage = static_cast<UINT>(ProcessCodePage());
  const int size = static_cast<int>(text.size());
  const int length = ::WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

}  // namespace platform
