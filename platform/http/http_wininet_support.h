// Internal to the WinINet back end: the pieces around its calls (error texts, URLs, header
// blocks, status data) that need no session.
#pragma once

#include "platform/win32/windows_api.h"

#include <wininet.h>

#include <optional>
#include <string>

namespace platform::http::wininet {

// The client's own text for its error codes (wininet.dll's message table), the system's for
// the rest, and the server's words for an extended error; never empty.
[[nodiscard]] std::string ClientMessage(DWORD code);

// Host names and addresses of the status notifications, which come wide or narrow depending on
// the status and the client's version; either way they are plain ASCII.
[[nodiscard]] std::string StatusText(const void* info, DWORD length);

void SetTimeout(HINTERNET handle, DWORD option, std::uint32_t milliseconds);

// The parts of an http or https URL that the connection and the request need.
struct UrlParts {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring user;
  std::wstring password;
  std::wstring object;  // path and query
};

// Nothing, with the reason as the last error, for a URL that is not http or https.
[[nodiscard]] std::optional<UrlParts> CrackHttpUrl(const std::wstring& url);

// The final response's status line and headers, each ending in CR LF, and the blank line.
[[nodiscard]] std::optional<std::string> RawHeaders(HINTERNET request);

}  // namespace platform::http::wininet
