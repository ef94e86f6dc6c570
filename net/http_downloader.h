// The program's only network client: probes a URL's headers and downloads a body into memory
// with a status line, an optional progress bar, an optional speed limit and Cancel. One
// downloader lives on the setup worker's stack for its whole run and keeps one session, so
// that every request goes through the same connections. Worker thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/abort_hooks.h"
#include "net/status_session.h"
#include "platform/crypto.h"
#include "platform/window.h"

class CHttpDownloader {
 public:
  CHttpDownloader();
  virtual ~CHttpDownloader();  // closes the session
  CHttpDownloader(const CHttpDownloader&) = delete;
  CHttpDownloader& operator=(const CHttpDownloader&) = delete;

  // Reads the body of strUrl into strData, sized once from its Content-Length. True when
  // exactly Content-Length bytes arrived and Cancel (g_bAbort) was not pressed; a length of 0
  // gives true at once. The status line shows the transfer; with hProgress, the bar goes from
  // 0 to 100 by g_dBytesReceived / g_dBytesExpected. nMaxKBps < 1: no speed limit. On failure
  // strData holds what was received, but never exactly Content-Length bytes.
  // lpszAgent nullptr: the application's name; it counts only when this call creates the
  // session. A non-null pStatusWnd becomes the session's status window for good. With
  // pHasher, every byte stored is hashed as its block arrives (never in a second pass), so the
  // caller can check the body as soon as the call returns.
  bool DownloadToMemory(const std::string& strUrl, std::string& strData, const char* lpszAgent,
                        platform::Window pStatusWnd, platform::Window hProgress, int nMaxKBps,
                        platform::crypto::Sha256* pHasher = nullptr);

  // Opens strUrl without reading its body and reads Last-Modified and Content-Length. True
  // when it opened and each header was present or came with a status of at most 399.
  // dwStatusCode is filled only when a header is missing; outputs of steps not reached keep
  // the caller's values.
  bool ProbeUrl(const std::string& strUrl, std::string& strLastModified, std::uint32_t& dwContentLength,
                std::uint32_t& dwStatusCode, const char* lpszAgent, platform::Window pStatusWnd);

  void CloseSession();

  // The session, once an operation has created it.
  [[nodiscard]] const CStatusSession* GetSession() const { return m_pSession.get(); }

  // Settings. m_bReload is read by every download, the others when a session is created.
  std::uint32_t m_dwReceiveTimeout = 0;  // milliseconds without data; 0: the client's default
  bool m_bReload = false;
  bool m_bUseProxy = false;  // m_strProxyHost:m_nProxyPort instead of the system's proxy
  int m_nProxyPort = 0;
  std::string m_strProxyHost;

  // Results a caller may read.
  double m_dLastSpeed = 0;          // KB/s of the latest status update (bytes in the first second)
  std::uint32_t m_dwStatusCode = 0;  // of the last download that left its read loop
  std::string m_strLastError;       // message of the last failed body read; never cleared
  std::string m_strRawHeaders;      // of the last download that left its read loop

 private:
  bool CreateSession(const char* lpszAgent, platform::Window pStatusWnd);
  // The status and speed-limit step after a block; false when the user cancelled.
  bool ShowTransferStatus(std::int64_t tStart, std::uint32_t dwCount, int nMaxKBps);

  std::unique_ptr<CStatusSession> m_pSession;
  // Cancels the session's waits when the user cancels; goes before the session does.
  std::unique_ptr<CAbortHook> m_pAbortHook;
};
