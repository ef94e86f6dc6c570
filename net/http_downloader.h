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
  // pHasher, every byte stored is hashed as its block arrives (on a thread that follows the
  // loop, never in a second pass), so the caller can check the body as soon as the call
  // returns; the hasher then covers exactly the bytes stored, however the download ended.
  bool DownloadToMemory(const std::string& strUrl, std::string& strData, const char* lpszAgent,
                        platform::Window pStatusWnd, platform::Window hProgress, int nMaxKBps,
                        platform::crypto::Sha256* pHasher = nullptr);

  // The package of a signed list: a body of exactly dwTotal bytes that one mirror may continue
  // where another broke off. strData holds its first bytes (none at first), pHasher's running
  // SHA-256 covers exactly those. With bytes held, strUrl is asked for the rest only, which is
  // appended and hashed on; an answer that is not exactly that rest is not joined to them: a
  // whole body of dwTotal bytes is read from its start instead, and anything else is asked for
  // again from the start. A body of another length than dwTotal is not read, and what was held
  // stays. The bar and the status line count every byte held, the bar never falls below where
  // it stood; the speed counts this call's bytes. True when all dwTotal bytes are held and
  // Cancel was not pressed. Afterwards strData is a start of that body as this mirror (or the
  // ones before it) sent it, and the hasher covers exactly strData.
  bool ContinueDownload(const std::string& strUrl, std::string& strData, std::uint32_t dwTotal,
                        platform::Window pStatusWnd, platform::Window hProgress, platform::crypto::Sha256& hasher);

  // Opens strUrl without reading its body and reads Last-Modified and Content-Length. True
  // when it opened and each header was present or came with a status of at most 399.
  // dwStatusCode is filled only when a header is missing; outputs of steps not reached keep
  // the caller's values.
  bool ProbeUrl(const std::string& strUrl, std::string& strLastModified, std::uint32_t& dwContentLength,
                std::uint32_t& dwStatusCode, const char* lpszAgent, platform::Window pStatusWnd);

  void CloseSession();

  // The progress bar's position for g_dBytesReceived of g_dBytesExpected, 0 to 100.
  [[nodiscard]] static int ProgressPosition();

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
  std::uint32_t m_dwBodyReceived = 0;  // body bytes the last download received itself

 private:
  bool CreateSession(const char* lpszAgent, platform::Window pStatusWnd);
  // The status and speed-limit step after a block; false when the user cancelled. dwCount:
  // the bytes held; dwThisCall: those of them this download received, for the speed.
  bool ShowTransferStatus(std::int64_t tStart, std::uint32_t dwCount, std::uint32_t dwThisCall, int nMaxKBps);
  // The read loop of an opened response: appends its dwLength bytes to strData (bytes held
  // stay before them), hashing on with pHasher. nBarFloor: the bar shows no less.
  bool ReadBody(platform::http::File& file, std::string& strData, std::uint32_t dwLength, platform::Window hProgress,
                int nMaxKBps, platform::crypto::Sha256* pHasher, int nBarFloor);
  // ContinueDownload once the response is open: joins the rest, or reads the body from its start.
  bool ReadTheRestOrAll(const std::string& strPrepared, std::unique_ptr<platform::http::File>& pFile,
                        std::string& strData, std::uint32_t dwTotal, platform::Window hProgress,
                        platform::crypto::Sha256& hasher, int nBarFloor);
  // Opens strUrl for a download; fromByte above 0 asks for the rest from there. Nothing when it
  // cannot be opened (the reason is on the status line and in the log).
  std::unique_ptr<platform::http::File> OpenForDownload(const std::string& strPrepared, std::uint32_t fromByte);

  std::unique_ptr<CStatusSession> m_pSession;
  // Cancels the session's waits when the user cancels; goes before the session does.
  std::unique_ptr<CAbortHook> m_pAbortHook;
};
