#include "setup/setup_worker.h"

#include <cstdint>
#include <string>

#include "common/builtin_urls.h"
#include "common/diagnostics_log.h"
#include "common/dialog_contract.h"
#include "common/shared_state.h"
#include "net/http_downloader.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "setup/mirror_list.h"
#include "setup/setup_request.h"
#include "text/localized_strings.h"

namespace files = platform::files;

namespace {

const char kEndMarker[] = "*EOF*";
constexpr std::uint32_t kSmallestPackage = 1000000;
const char kTempPrefix[] = "QNSetup";
const char kPackageExtension[] = ".exe";
constexpr int kShowNormal = 5;  // SW_SHOW
constexpr std::intptr_t kShellStarted = 32;  // results above this mean started

enum class Attempt { kFailed, kSucceeded, kCannotSave };

// Writes the package to a fresh temporary program file and starts it. A file that cannot be
// written whole, or that the shell cannot start, is removed again: it is nobody's package.
Attempt WriteAndStart(const std::string& strPackage) {
  const std::string strReserved = files::GetTempFileName(files::GetTempPath(), kTempPrefix);
  if (strReserved.empty()) {
    g_runLog.Write("ended: no temporary file name could be had");
    return Attempt::kFailed;
  }
  const std::string strPath = files::AddExtension(files::RemoveExtension(strReserved), kPackageExtension);
  const auto file = files::NewExecutableFile::Create(strPath);
  // A name that exists is someone else's file; the dialog must never delete or save it.
  if (!file) {
    g_runLog.Write("ended: the temporary file could not be created: " + strPath);
    return Attempt::kFailed;
  }
  g_strTempSetupPath = strPath;
  if (!file->Write(strPackage) || !file->Close()) {
    g_strTempSetupPath = std::string();
    g_runLog.Write("ended: the temporary file could not be written: " + strPath);
    return Attempt::kFailed;
  }
  const std::intptr_t nResult = platform::TheShell().Open(strPath, kShowNormal);
  if (nResult > kShellStarted) {
    g_runLog.Write("ended: package started from " + strPath);
    return Attempt::kSucceeded;
  }
  g_strTempSetupPath = std::string();
  files::DeleteFile(strPath);
  g_runLog.Printf("ended: the package could not be started (shell result %d)", static_cast<int>(nResult));
  return Attempt::kFailed;
}

// The unattended download's end: the checked package where it was asked to go, not started.
Attempt Save(const std::string& strPackage) {
  std::string strReason;
  if (!files::SaveProgramFile(g_setupRequest.strSaveTo, strPackage, g_setupRequest.bReplace, strReason)) {
    g_runLog.Write("ended: the package could not be saved to " + g_setupRequest.strSaveTo + ": " + strReason);
    return Attempt::kCannotSave;
  }
  g_runLog.Write("ended: package saved to " + g_setupRequest.strSaveTo);
  return Attempt::kSucceeded;
}

// One attempt at the package URL.
Attempt TryMirror(CHttpDownloader& downloader, const std::string& strUrl, const platform::Window& status,
                  const platform::Window& progress) {
  std::string strLastModified;
  std::uint32_t dwContentLength = 0;
  std::uint32_t dwStatusCode = 0;
  if (!downloader.ProbeUrl(strUrl, strLastModified, dwContentLength, dwStatusCode, nullptr, platform::Window())) {
    g_runLog.Write("ended: the probe failed");
    return Attempt::kFailed;
  }
  if (dwContentLength < kSmallestPackage) {
    g_runLog.Printf("ended: %u bytes announced, too small for the package", dwContentLength);
    return Attempt::kFailed;
  }
  if (g_bAbort) return Attempt::kFailed;

  g_dBytesExpected = static_cast<double>(dwContentLength);
  std::string strPackage;
  (void)downloader.DownloadToMemory(strUrl, strPackage, nullptr, status, progress, 0);
  if (strPackage.size() != dwContentLength) {
    g_runLog.Printf("ended: %zu of the %u bytes announced by the probe were kept", strPackage.size(), dwContentLength);
    return Attempt::kFailed;
  }
  // Cancel after the last block: the dialog is closing, so nothing is started behind its back.
  if (g_bAbort) return Attempt::kFailed;
  return g_setupRequest.strSaveTo.empty() ? WriteAndStart(strPackage) : Save(strPackage);
}

// Records how the run ended; an unattended run's dialog is told, as it waits for nothing else.
void EndRun(platform::WindowHost* pHost, SetupOutcome outcome) {
  g_setupOutcome = outcome;
  if (g_setupRequest.bUnattended) pHost->PostMessage(WM_SETUP_ENDED, 0, 0);
}

// No package: the reload page for a user at the screen; an unattended run only says so.
void EndWithoutPackage(platform::WindowHost* pHost, SetupOutcome outcome) {
  if (!g_setupRequest.bUnattended) {
    g_setupOutcome = outcome;
    FallBackToReloadPage(pHost);
    return;
  }
  EndRun(pHost, outcome);
}

}  // namespace

unsigned SetupWorkerThread(void* pParam) {
  auto* pHost = static_cast<platform::WindowHost*>(pParam);
  const platform::Window dialog(pHost, platform::kDialogWindow);
  const platform::Window status = dialog.GetDlgItem(IDC_STATUS);
  const platform::Window progress = dialog.GetDlgItem(IDC_PROGRESS);

  // Destroyed in reverse: the mirror list, the list text, then the downloader and its session.
  CHttpDownloader downloader;
  std::string strServerList;
  g_runLog.Write("server list: " + GetServerListUrl());
  // Without status window or progress bar, so the dialog's "loading the list" text stays.
  (void)downloader.DownloadToMemory(GetServerListUrl(), strServerList, nullptr, platform::Window(),
                                    platform::Window(), 0);
  // Cancel cut the list short: the dialog is closing, so no error box and no browser.
  if (g_bAbort) {
    EndRun(pHost, SetupOutcome::kCancelled);
    return 0;
  }
  if (strServerList.find(kEndMarker) == std::string::npos) {
    g_runLog.Printf("server list unusable: %zu bytes without the end marker", strServerList.size());
    EndWithoutPackage(pHost, SetupOutcome::kNoServerList);
    return 0;
  }

  CMirrorList mirrors(strServerList);
  g_runLog.Printf("server list: %zu bytes, %zu mirror entries, not signed", strServerList.size(),
               mirrors.Mirrors().size());
  int nAttempt = 0;
  for (std::string strUrl = mirrors.GetNextUrl(); !strUrl.empty(); strUrl = mirrors.GetNextUrl()) {
    g_runLog.Printf("mirror attempt %d: %s", ++nAttempt, strUrl.c_str());
    const std::int64_t tStart = platform::TheClock().SteadyMilliseconds();
    const Attempt result = TryMirror(downloader, strUrl, status, progress);
    g_runLog.Printf("mirror attempt %d took %lld ms", nAttempt,
                 static_cast<long long>(platform::TheClock().SteadyMilliseconds() - tStart));
    if (result == Attempt::kSucceeded) {
      // Closing the connection writes the status line too: do it before the dialog shows its
      // finished look, so that "Download complete!" is what stays.
      downloader.CloseSession();
      if (g_setupRequest.bUnattended) {
        EndRun(pHost, g_setupRequest.strSaveTo.empty() ? SetupOutcome::kStarted : SetupOutcome::kSaved);
      } else {
        g_setupOutcome = SetupOutcome::kStarted;
        pHost->PostMessage(WM_SETUP_DONE, 0, 0);
      }
      return 0;
    }
    // Another mirror cannot help a package that has nowhere to go.
    if (result == Attempt::kCannotSave) {
      EndRun(pHost, SetupOutcome::kNotSaved);
      return 0;
    }
    if (g_bAbort) {
      g_runLog.Write("cancelled");
      EndRun(pHost, SetupOutcome::kCancelled);
      return 0;
    }
  }
  if (nAttempt == 0) {
    g_runLog.Write("server list names no mirror");
    EndWithoutPackage(pHost, SetupOutcome::kNoServerList);
  } else {
    g_runLog.Write("every mirror failed");
    EndWithoutPackage(pHost, SetupOutcome::kAllMirrorsFailed);
  }
  return 0;
}

void FallBackToReloadPage(platform::WindowHost* pHost) {
  if (g_setupRequest.bFallbackNamesLog) g_runLog.ShowLocation();
  pHost->MessageBox(g_texts.GetText(9), platform::ApplicationName(),
                    platform::msgbox::kOk | platform::msgbox::kIconError);
  (void)platform::TheShell().Open(GetReloadPageUrl(), kShowNormal);
}
