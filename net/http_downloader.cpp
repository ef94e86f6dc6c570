/*
 * Creates and tears down the downloader's single session, and probes a URL's headers without
 * reading its body. CreateSession replaces any existing session, attaches an abort hook that
 * cancels it, then applies the timeout and proxy settings. ProbeUrl reuses the session or creates
 * one, then opens the prepared URL and reads Last-Modified and Content-Length. The hook holds a
 * raw pointer to the session, so CloseSession drops the hook before it closes and frees the
 * session.
 */
#include "net/http_downloader.h"

#include <new>

#include "common/diagnostics_log.h"

#include "net/transfer_log.h"
#include "net/url_preparation.h"
#include "platform/locale.h"

namespace {
constexpr std::uintptr_t kRequestContext = 1;
}  // namespace

CHttpDownloader::CHttpDownloader() = default;

CHttpDownloader::~CHttpDownloader() { CloseSession(); }

void CHttpDownloader::CloseSession() {
  if (!m_pSession) return;
  // The hook's lambda points at the session, so it goes first; a cancel can then not reach a freed
  // session.
  m_pAbortHook.reset();
  m_pSession->Close();
  m_pSession.reset();
}

bool CHttpDownloader::CreateSession(const char* lpszAgent, platform::Window pStatusWnd) {
  CloseSession();
  m_dwStatusCode = 0;
  try {
    m_pSession = std::make_unique<CStatusSession>(lpszAgent, pStatusWnd);
  } catch (const platform::http::Error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  try {
    // The captured raw pointer stays valid only while m_pSession owns the session, which
    // CloseSession ensures by resetting this hook first.
    m_pAbortHook = std::make_unique<CAbortHook>([pSession = m_pSession.get()] { pSession->Cancel(); });
  } catch (const std::bad_alloc&) {
    // A session without its abort hook could not be cancelled, so it is dropped and the call
    // fails.
    m_pSession.reset();
    return false;
  }
  // 0 keeps the client's default receive timeout.
  if (m_dwReceiveTimeout != 0) m_pSession->SetReceiveTimeout(m_dwReceiveTimeout);
  // Host "proxy" and port 8080 give "proxy:8080".
  if (m_bUseProxy) m_pSession->SetProxy(m_strProxyHost + ":" + std::to_string(m_nProxyPort));
  return true;
}

bool CHttpDownloader::ProbeUrl(const std::string& strUrl, std::string& strLastModified, std::uint32_t& dwContentLength,
                               std::uint32_t& dwStatusCode, const char* lpszAgent, platform::Window pStatusWnd) {
  namespace http = platform::http;
  const std::string strPrepared = PrepareUrl(strUrl);
  dwStatusCode = 0;
  m_strRawHeaders.clear();
  m_dwStatusCode = 0;
  if (!m_pSession && !CreateSession(lpszAgent, pStatusWnd)) return false;
  // An existing session keeps its status window unless a non-null one is passed here.
  if (pStatusWnd) m_pSession->m_pStatusWnd = pStatusWnd;

  std::unique_ptr<http::File> pFile;
  try {
    pFile = m_pSession->OpenUrl(strPrepared, kRequestContext,
                                http::kFlagReload | http::kFlagNoCacheWrite | http::kFlagTransferBinary);
  } catch (const http::Error& error) {
    m_pSession->SetStatusLine(error.Message());
    g_runLog.Write("probe: " + platform::WindowTextToUtf8(error.Message()));
    return false;
  }
  LogResponse("probe", *pFile);

  // A missing header is acceptable only from a response that is not an error.
  const auto IsErrorResponse = [&] {
    // dwStatusCode is filled only when the response has a status; otherwise it stays 0, which does
    // not count as an error.
    if (const auto code = pFile->QueryStatusCode()) dwStatusCode = *code;
    return dwStatusCode > 399;
  };
  strLastModified.clear();
  if (const auto lastModified = pFile->QueryLastModified()) {
    strLastModified = *lastModified;
  } else if (IsErrorResponse()) {
    pFile->Close();
    return false;
  }
  dwContentLength = 0;
  if (const auto length = pFile->QueryContentLength()) {
    dwContentLength = *length;
  } else if (IsErrorResponse()) {
    pFile->Close();
    return false;
  }
  pFile->Close();
  return true;
}
