#include "net/status_session.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr std::uintptr_t kSessionContext = 1;
constexpr std::size_t kMaxStatusText = 511;
}  // namespace

CStatusSession::CStatusSession(const char* lpszAgent, platform::Window pStatusWnd)
    : platform::http::Session(lpszAgent, kSessionContext) {
  // Without connection-status texts the session still works: a failure here is not one.
  EnableStatusCallback(this);
  m_pStatusWnd = pStatusWnd;
}

CStatusSession::~CStatusSession() = default;

void CStatusSession::SetStatusText(const char* lpszFormat, ...) {
  char szText[kMaxStatusText + 1];
  va_list arguments;
  va_start(arguments, lpszFormat);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start above; the analyzer misses it.
  vsnprintf(szText, sizeof szText, lpszFormat, arguments);
  va_end(arguments);
  SetStatusLine(szText);
}

void CStatusSession::SetStatusLine(std::string_view strText) {
  m_strStatus = strText.substr(0, kMaxStatusText);
  if (m_pStatusWnd) {
    m_pStatusWnd.SetWindowText(m_strStatus);
    m_pStatusWnd.RedrawWindow();
  }
}
