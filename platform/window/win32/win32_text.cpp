#include "platform/window/win32/win32_text.h"

#include "platform/locale.h"
#include "platform/window/win32/windows_api.h"

namespace platform {
namespace {

std::wstring ToWide(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string FromWide(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

}  // namespace

std::wstring WindowTextToWide(std::string_view text) { return ToWide(text, static_cast<UINT>(ProcessCodePage())); }
std::string WideToWindowText(std::wstring_view text) { return FromWide(text, static_cast<UINT>(ProcessCodePage())); }
std::string WideToUtf8(std::wstring_view text) { return FromWide(text, CP_UTF8); }
std::wstring Utf8ToWide(std::string_view text) { return ToWide(text, CP_UTF8); }

}  // namespace platform
