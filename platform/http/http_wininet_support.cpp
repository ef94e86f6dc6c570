/*
 * Wraps small WinINet queries that need no session: error codes become message text, status
 * payloads become UTF-8 host or address text, URLs are split into http or https parts, and a
 * request's raw header block becomes UTF-8. ClientMessage and RawHeaders both ask first for a
 * length with no buffer, then fill a buffer sized from it.
 */
#include "platform/http/http_wininet_support.h"

#include <string_view>

#include "platform/locale.h"
#include "platform/win32/wide_text.h"

namespace platform::http::wininet {

std::string ClientMessage(DWORD code) {
  if (code == ERROR_INTERNET_EXTENDED_ERROR) {
    DWORD serverError = 0;
    DWORD length = 0;
    ::InternetGetLastResponseInfoW(&serverError, nullptr, &length);
    std::wstring text(length + 1, L'\0');
    if (length > 0 && ::InternetGetLastResponseInfoW(&serverError, text.data(), &length)) {
      text.resize(length);
      return SystemMessageToWindowText(win32::WideToUtf8(text));
    }
  }
  // Falls back from wininet.dll's message table to the system's, then to a numbered text, so the
  // result is never empty.
  std::string text = win32::SystemErrorText(code, ::GetModuleHandleW(L"wininet.dll"));
  if (text.empty()) text = win32::SystemErrorText(code);
  if (text.empty()) return "Internet error " + std::to_string(code);
  return SystemMessageToWindowText(text);
}

std::string StatusText(const void* info, DWORD length) {
  if (!info || length == 0) return {};
  const auto* bytes = static_cast<const unsigned char*>(info);
  // A non-zero first byte followed by a zero marks UTF-16 ASCII: "10" arrives wide as 31 00 30 00
  // but narrow as 31 30.
  const bool wide = length >= 2 && bytes[0] != 0 && bytes[1] == 0;
  if (wide) {
    const auto* characters = static_cast<const wchar_t*>(info);
    const std::size_t count = length / sizeof(wchar_t);
    std::size_t end = 0;
    while (end < count && characters[end] != L'\0') ++end;
    return win32::WideToUtf8(std::wstring_view(characters, end));
  }
  std::size_t end = 0;
  while (end < length && bytes[end] != 0) ++end;
  return std::string(reinterpret_cast<const char*>(bytes), end);
}

void SetTimeout(HINTERNET handle, DWORD option, std::uint32_t milliseconds) {
  DWORD value = milliseconds;
  ::InternetSetOptionW(handle, option, &value, sizeof value);
}

std::optional<UrlParts> CrackHttpUrl(const std::wstring& url) {
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  // Non-zero lengths ask for pointers into `url`.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength =
      parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
  if (!::InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    ::SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return std::nullopt;
  }
  // A null pointer marks an absent part, which becomes empty.
  const auto text = [](const wchar_t* start, DWORD length) { return start ? std::wstring(start, length) : std::wstring(); };
  UrlParts result;
  result.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  result.host = text(parts.lpszHostName, parts.dwHostNameLength);
  result.port = parts.nPort;
  result.user = text(parts.lpszUserName, parts.dwUserNameLength);
  result.password = text(parts.lpszPassword, parts.dwPasswordLength);
  result.object = text(parts.lpszUrlPath, parts.dwUrlPathLength) + text(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (result.object.empty()) result.object = L"/";
  return result;
}

std::optional<std::string> RawHeaders(HINTERNET request) {
  if (!request) return std::nullopt;
  DWORD size = 0;
  ::HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
  // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER and report a size in bytes;
  // any other outcome means no header block.
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!::HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &size, nullptr)) return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return win32::WideToUtf8(text);
}

}  // namespace platform::http::wininet
