/*
 * Converts between UTF-8 or a given code page and UTF-16 in two calls: one to measure the output
 * length, one to convert into a buffer of that size. Empty input, input longer than INT_MAX, or a
 * failed measuring call gives an empty string. Error texts come from FormatMessageW, trimmed of
 * trailing line ends and spaces.
 */
#include "platform/win32/wide_text.h"

#include <climits>

#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

std::wstring ToWide(std::string_view text, unsigned codePage) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  // An explicit size rather than -1 keeps a terminating null out of the count, so the string holds
  // exactly the converted characters.
  const int length = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) { return ToWide(text, CP_UTF8); }

std::wstring CodePageToWide(std::string_view text, unsigned codePage) { return ToWide(text, codePage); }

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string SystemErrorText(unsigned long code, void* module) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  flags |= module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  // With ALLOCATE_BUFFER the function stores a pointer it allocated into `buffer`, hence the cast
  // of its address; LocalFree releases it.
  const DWORD length = ::FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return WideToUtf8(text);
}

std::string LastErrorText() {
  const DWORD code = ::GetLastError();
  std::string text = SystemErrorText(code);
  // A code without system text still yields something readable: code 1234 gives "error 1234".
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace platform::win32
