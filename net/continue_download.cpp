// ContinueDownload: a signed package's body, continued across mirrors with a byte range.
#include <string>

#include "common/diagnostics_log.h"
#include "common/shared_state.h"
#include "net/http_downloader.h"
#include "net/range_answer.h"
#include "net/transfer_log.h"
#include "net/url_preparation.h"
#include "platform/locale.h"

namespace {

constexpr std::uintptr_t kRequestContext = 1;

// The bytes held are given up: a body read from its start replaces them.
void StartOver(std::string& strData, platform::crypto::Sha256& hasher) {
  // Resets the hasher as well as the data and the global received count, so the hash and the
  // progress both count again from byte 0.
  strData.clear();
  hasher = platform::crypto::Sha256();
  g_dBytesReceived = 0;
}

}  // namespace

// Asks for the body from fromByte on. On an http::Error, the message goes to the status line and
// the log, and null is returned, which the callers here take as failure.
std::unique_ptr<platform::http::File> CHttpDownloader::OpenForDownload(const std::string& strPrepared,
                                                                       std::uint32_t fromByte) {
  namespace http = platform::http;
  const std::uint32_t dwFlags = http::kFlagTransferBinary | (m_bReload ? http::kFlagReload : 0);
  m_pSession->SetStatusText("Connecting to host...");
  try {
    auto pFile = m_pSession->OpenUrl(strPrepared, kRequestContext, dwFlags, fromByte);
    LogResponse(fromByte > 0 ? "download from byte " + std::to_string(fromByte) : std::string("download"), *pFile);
    return pFile;
  } catch (const http::Error& error) {
    m_pSession->SetStatusLine(error.Message());
    g_runLog.Write("download: " + platform::WindowTextToUtf8(error.Message()));
    return nullptr;
  }
}

bool CHttpDownloader::ContinueDownload(const std::string& strUrl, std::string& strData, std::uint32_t dwTotal,
                                       platform::Window pStatusWnd, platform::Window hProgress,
                                       platform::crypto::Sha256& hasher) {
  const std::string strPrepared = PrepareUrl(strUrl);
  m_dwStatusCode = 0;
  m_strRawHeaders.clear();
  m_dwBodyReceived = 0;
  // Example: dwTotal 1000 with 1000 or more bytes held: they are dropped and the request asks from
  // byte 0.
  if (strData.size() >= dwTotal) StartOver(strData, hasher);  // nothing left to continue
  const auto dwFrom = static_cast<std::uint32_t>(strData.size());
  g_dBytesReceived = static_cast<double>(dwFrom);
  // Read after g_dBytesReceived is set above, so this is the bar's position for the bytes already
  // held. It keeps the bar from dropping back if the body is read again from its start.
  const int nBarFloor = dwFrom > 0 ? ProgressPosition() : 0;
  if (!m_pSession && !CreateSession(nullptr, pStatusWnd)) return false;
  if (pStatusWnd) m_pSession->m_pStatusWnd = pStatusWnd;

  auto pFile = OpenForDownload(strPrepared, dwFrom);
  if (!pFile) return false;
  const bool bWhole = ReadTheRestOrAll(strPrepared, pFile, strData, dwTotal, hProgress, hasher, nBarFloor);
  // An overlong body is emptied after some of it was hashed.
  if (strData.empty()) hasher = platform::crypto::Sha256();
  return bWhole;
}

bool CHttpDownloader::ReadTheRestOrAll(const std::string& strPrepared, std::unique_ptr<platform::http::File>& pFile,
                                       std::string& strData, std::uint32_t dwTotal, platform::Window hProgress,
                                       platform::crypto::Sha256& hasher, int nBarFloor) {
  const auto dwFrom = static_cast<std::uint32_t>(strData.size());
  if (dwFrom > 0) {
    switch (JudgeRangeAnswer(pFile->QueryStatusCode(), pFile->QueryContentRange(), pFile->QueryContentLength(), dwFrom,
                             dwTotal)) {
      // Only here is the body appended to the bytes held, with the hasher continuing from them. No
      // speed limit (0) applies.
      case RangeAnswer::kTheRest:
        return ReadBody(*pFile, strData, dwTotal - dwFrom, hProgress, 0, &hasher, nBarFloor);
      case RangeAnswer::kWholeBody:
        g_runLog.Write("the mirror sent the whole body, not the rest: read from its start");
        break;
      case RangeAnswer::kUnusable:
        g_runLog.Write("the mirror's answer is not the rest asked for: the whole body is asked for");
        pFile->Close();
        pFile = OpenForDownload(strPrepared, 0);
        if (!pFile) return false;
        break;
    }
  }
  // Reached by a whole-body answer or by the reopened request: a body of any other length is not
  // read at all.
  if (pFile->QueryContentLength() != dwTotal) {
    g_runLog.Printf("download: not the %u bytes expected, not read", dwTotal);
    pFile->Close();
    return false;
  }
  // Example: 400 of 1000 bytes held and nBarFloor 40 (with 1000 expected). The bytes are dropped
  // and the count restarts at 0, and the bar stays at 40 until the fresh body passes 40%.
  if (!strData.empty()) StartOver(strData, hasher);
  return ReadBody(*pFile, strData, dwTotal, hProgress, 0, &hasher, nBarFloor);
}
