// The downloader's internet session. It keeps the status line, the text most recently reported
// by the download engine, and mirrors it into an optional status window; the session's
// connection-status notifications write the same line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/printf_format.h"
#include "platform/http.h"
#include "platform/window.h"

class CStatusSession : public platform::http::Session, private platform::http::StatusSink {
 public:
  // lpszAgent nullptr: the application's name. Throws platform::http::Error when the internet
  // client cannot be opened.
  CStatusSession(const char* lpszAgent, platform::Window pStatusWnd);
  ~CStatusSession() override;

  // Formats by the printf rules; at most 511 characters are kept. Only the program's own
  // literals are formats: other texts go through SetStatusLine.
  KESTREL_PRINTF_FORMAT(2, 3) void SetStatusText(const char* lpszFormat, ...);
  // Shows a text as it is (a "%" stays a "%"), cut to 511 characters.
  void SetStatusLine(std::string_view strText);

  // Turns a connection-status notification into a status text. Runs on the thread that is
  // inside the session's call: the worker's.
  void OnStatusCallback(std::uintptr_t dwContext, std::uint32_t dwInternetStatus, const void* lpvStatusInformation,
                        std::uint32_t dwStatusInformationLength) override;

  // Not owned; must outlive the session. Null: the status line is kept but shown nowhere.
  platform::Window m_pStatusWnd;
  std::string m_strStatus;
};
