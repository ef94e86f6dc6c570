// DownloadToMemory: the read loop with its status line, progress bar, speed limit and Cancel.
#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "common/diagnostics_log.h"
#include "common/shared_state.h"
#include "net/body_hasher.h"
#include "net/http_downloader.h"
#include "net/read_status_text.h"
#include "net/transfer_log.h"
#include "net/url_preparation.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace {

constexpr std::size_t kBlockSize = 2048;
constexpr std::uint32_t kThrottlePauseMs = 50;

// Asks the processor for the cache lines of the block after the one being read, to be
// written: the body is far larger than any cache, so each block lands on lines nobody has
// touched, and storing it would otherwise wait for memory (and so would any lock the status
// line and progress bar take after it). A block's worth of lead was measured best.
void PrefetchForWrite(const std::string& strData, std::size_t nFrom, std::size_t nEnd) {
  constexpr std::size_t kCacheLine = 64;
  const std::size_t nTo = std::min(nEnd, nFrom + kBlockSize);
  if (nFrom >= nTo) return;
  for (std::size_t at = nFrom; at < nTo; at += kCacheLine) __builtin_prefetch(strData.data() + at, 1);
  __builtin_prefetch(strData.data() + nTo - 1, 1);  // the range need not start on a line
}

// nFloor: where the bar stood before a body that is read again from its start.
void ShowProgress(platform::Window hProgress, std::size_t nBlock, int nFloor) {
  g_dBytesReceived += static_cast<double>(nBlock);
  hProgress.Host()->SetProgressRange(hProgress.Id(), 0, 100);
  hProgress.Host()->SetProgressPos(hProgress.Id(), std::max(nFloor, CHttpDownloader::ProgressPosition()));
}

}  // namespace

int CHttpDownloader::ProgressPosition() {
  const double dPercent = g_dBytesReceived / g_dBytesExpected * 100;
  // A length announced larger than the probed one (or none probed) must not push the bar out
  // of its range, nor overflow the conversion.
  if (!(dPercent > 0)) return 0;
  if (dPercent >= 100) return 100;
  return static_cast<int>(dPercent);
}

bool CHttpDownloader::ShowTransferStatus(std::int64_t tStart, std::uint32_t dwCount, std::uint32_t dwThisCall,
                                         int nMaxKBps) {
  for (;;) {
    if (g_bAbort != 0) return false;
    // Whole seconds from local times of whole-second resolution, taken through days as the
    // date type does; the small addend keeps 3.9999 from truncating to 3.
    const double dDays = static_cast<double>(platform::TheClock().LocalTimeSeconds() - tStart) / 86400.0;
    const auto nElapsed = static_cast<std::int64_t>(dDays * 86400.0 + 5.787037037037037e-6);
    CReadStatusText text;
    if (nElapsed > 0) {
      m_dLastSpeed = (dwThisCall / 1024.0) / static_cast<double>(nElapsed);
      m_pSession->SetStatusLine(text.Compose(dwCount, m_dLastSpeed));
    } else {
      m_pSession->SetStatusLine(text.Compose(dwCount));
      m_dLastSpeed = dwThisCall;
    }
    if (nMaxKBps < 1 || nMaxKBps >= m_dLastSpeed) return true;
    platform::TheClock().Sleep(kThrottlePauseMs);
  }
}

bool CHttpDownloader::DownloadToMemory(const std::string& strUrl, std::string& strData, const char* lpszAgent,
                                       platform::Window pStatusWnd, platform::Window hProgress, int nMaxKBps,
                                       platform::crypto::Sha256* pHasher) {
  const std::string strPrepared = PrepareUrl(strUrl);
  m_dwStatusCode = 0;
  m_strRawHeaders.clear();
  m_dwBodyReceived = 0;
  strData.clear();
  g_dBytesReceived = 0;
  if (!m_pSession && !CreateSession(lpszAgent, pStatusWnd)) return false;
  if (pStatusWnd) m_pSession->m_pStatusWnd = pStatusWnd;

  const std::unique_ptr<platform::http::File> pFile = OpenForDownload(strPrepared, 0);
  if (!pFile) return false;
  const auto dwContentLength = pFile->QueryContentLength();
  if (!dwContentLength) {
    pFile->Close();
    return false;
  }
  if (*dwContentLength == 0) {
    pFile->Close();
    m_pSession->SetStatusLine({});
    return true;
  }
  return ReadBody(*pFile, strData, *dwContentLength, hProgress, nMaxKBps, pHasher, 0);
}

bool CHttpDownloader::ReadBody(platform::http::File& file, std::string& strData, std::uint32_t dwLength,
                               platform::Window hProgress, int nMaxKBps, platform::crypto::Sha256* pHasher,
                               int nBarFloor) {
  namespace http = platform::http;
  const auto dwFrom = static_cast<std::uint32_t>(strData.size());
  const std::uint32_t dwEnd = dwFrom + dwLength;
  const std::int64_t tStart = platform::TheClock().LocalTimeSeconds();
  const std::int64_t tSteadyStart = platform::TheClock().SteadyMilliseconds();
  try {
    strData.reserve(dwEnd);  // the one allocation: blocks are appended in place
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }

  platform::PagePreparer pagesAhead(strData.data(), strData.capacity());
  std::optional<CBodyHasher> bodyHasher;
  if (pHasher) bodyHasher.emplace(*pHasher, strData.data(), dwFrom);

  std::uint32_t dwCount = dwFrom;
  bool bOverrun = false;
  char block[kBlockSize];
  try {
    for (;;) {
      PrefetchForWrite(strData, dwCount + kBlockSize, dwEnd);
      const std::size_t nRead = file.Read(block, sizeof block);
      if (nRead == 0) break;
      if (nRead > dwEnd - dwCount) {
        bOverrun = true;  // nothing is stored past the announced length
        break;
      }
      strData.append(block, nRead);
      dwCount += static_cast<std::uint32_t>(nRead);
      m_dwBodyReceived = dwCount - dwFrom;
      pagesAhead.Filled(dwCount);
      if (bodyHasher) bodyHasher->Stored(dwCount);
      if (hProgress) ShowProgress(hProgress, nRead, nBarFloor);
      if (!ShowTransferStatus(tStart, dwCount, dwCount - dwFrom, nMaxKBps)) break;
      if (dwCount == dwEnd) break;
    }
  } catch (const http::Error& error) {
    m_strLastError = error.Message();
    m_pSession->SetStatusLine(m_strLastError);
    LogTransferEnd(dwCount - dwFrom, dwFrom, tSteadyStart, m_strLastError);
    return false;
  }

  // The hash covers every byte stored before the body may be emptied below.
  if (bodyHasher) bodyHasher->Finish();
  if (const auto code = file.QueryStatusCode()) m_dwStatusCode = *code;
  if (const auto raw = file.QueryRawHeaders()) m_strRawHeaders = *raw;
  file.Close();
  LogTransferEnd(dwCount - dwFrom, dwFrom, tSteadyStart,
                 bOverrun          ? "the body is longer than announced"
                 : g_bAbort != 0   ? "cancelled"
                 : dwCount == dwEnd ? "complete"
                                    : "the connection ended early");
  // The setup worker judges a package by its length alone: an overlong body must not pass.
  if (bOverrun) strData.clear();
  if (g_bAbort != 0) {
    if (hProgress) hProgress.Host()->PostProgressPos(hProgress.Id(), 0);
    return false;
  }
  m_pSession->SetStatusLine({});
  return !bOverrun && dwCount == dwEnd;
}
