#include "setup/setup_worker.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/abort_hooks.h"
#include "common/builtin_urls.h"
#include "common/diagnostics_log.h"
#include "common/dialog_contract.h"
#include "common/shared_state.h"
#include "net/http_downloader.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/threads.h"
#include "setup/list_keys.h"
#include "setup/list_serial.h"
#include "setup/list_verification.h"
#include "setup/mirror_list.h"
#include "setup/setup_request.h"
#include "text/localized_strings.h"

namespace files = platform::files;

namespace {

const char kEndMarker[] = "*EOF*";
constexpr std::uint32_t kSmallestPackage = 1000000;
const char kTempPrefix[] = "QNSetup";
const char kPackageExtension[] = ".exe";
constexpr std::intptr_t kShellStarted = 32;  // results above this mean started
// Before the one more round through the mirrors that broke off: a line that drops now and
// then may be back.
constexpr int kRetryPauseSeconds = 3;

// kBrokeOff: the body began to arrive and ended early, and its bytes are held.
enum class Attempt { kFailed, kBrokeOff, kSucceeded, kCannotSave };

// A signed list's package as far as it has arrived, kept from one attempt to the next so that
// the next mirror is asked for the rest only; the hash runs over exactly these bytes.
struct CHeldPackage {
  std::string strData;
  platform::crypto::Sha256 hasher;
};

// Writes the package to a fresh temporary program file and starts it. A file that cannot be
// written whole, or that the shell cannot start, is removed again: it is nobody's package.
Attempt WriteAndStart(const std::string& strFolder, const std::string& strPackage) {
  const std::string strReserved = files::GetTempFileName(strFolder, kTempPrefix);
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
  const std::intptr_t nResult = platform::TheShell().Open(strPath, platform::kShowWindow);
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
    g_runLog.Write("ended: the package could not be saved to " + g_setupRequest.strSaveTo + ": " +
                   platform::WindowTextToUtf8(strReason));
    return Attempt::kCannotSave;
  }
  g_runLog.Write("ended: package saved to " + g_setupRequest.strSaveTo);
  return Attempt::kSucceeded;
}

// Why a list or a mirror was not used, on the status line, where it stays until the next
// connection's texts replace it, and in the log.
void ShowWhy(const platform::Window& status, const std::string& strWhy) {
  status.SetWindowText(strWhy);
  status.RedrawWindow();
  g_runLog.Write(platform::WindowTextToUtf8(strWhy));
}

// The signed list's word on the package, in a build with keys: nothing when the list is
// refused (the reason is on the status line by then).
std::optional<CSignedBlock> AcceptSignedList(const std::string& strServerList,
                                             const std::vector<platform::crypto::PublicKey>& keys,
                                             const platform::Window& status) {
  const CListCheck check =
      VerifyServerList(strServerList, keys, platform::TheClock().UtcSeconds(), HighestAcceptedListSerial());
  if (check.verdict != ListVerdict::kAccepted) {
    ShowWhy(status, check.strReason);
    return std::nullopt;
  }
  // A serial that cannot be kept leaves only the rollback check weaker: the list is still good.
  (void)RememberAcceptedListSerial(check.block.nSerial);
  return check.block;
}

// The signed package from one mirror, continuing the bytes held when there are some. Only the
// signed SHA-256 over the whole body lets it be written; a body that fails it is given up
// whole, since nothing tells which mirror's part was wrong.
Attempt DownloadSigned(CHttpDownloader& downloader, const std::string& strUrl, const platform::Window& status,
                       const platform::Window& progress, const CSignedBlock& signedBlock, CHeldPackage& held,
                       const std::string& strFolder) {
  (void)downloader.ContinueDownload(strUrl, held.strData, signedBlock.nPackageSize, status, progress, held.hasher);
  if (g_bAbort) return Attempt::kFailed;
  if (held.strData.size() != signedBlock.nPackageSize) {
    g_runLog.Printf("ended: %zu of the %u bytes of the package are held", held.strData.size(),
                    signedBlock.nPackageSize);
    return downloader.m_dwBodyReceived > 0 && !held.strData.empty() ? Attempt::kBrokeOff : Attempt::kFailed;
  }
  if (held.hasher.Finish() != signedBlock.packageSha256) {
    held = CHeldPackage();
    ShowWhy(status, "Skipped " + strUrl + ": its package is not the one the signed list names");
    return Attempt::kFailed;
  }
  return g_setupRequest.strSaveTo.empty() ? WriteAndStart(strFolder, held.strData) : Save(held.strData);
}

// One attempt at the package URL. With a signed list the package must have the signed size
// (known from the probe, before any body is read) and the signed SHA-256 (hashed as it
// arrives); anything else is not started, nor even written.
Attempt TryMirror(CHttpDownloader& downloader, const std::string& strUrl, const platform::Window& status,
                  const platform::Window& progress, const CSignedBlock* pSigned, CHeldPackage& held,
                  const std::string& strFolder) {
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
  if (pSigned && dwContentLength != pSigned->nPackageSize) {
    ShowWhy(status, "Skipped " + strUrl + ": its package is " + std::to_string(dwContentLength) +
                        " bytes, the signed list says " + std::to_string(pSigned->nPackageSize));
    return Attempt::kFailed;
  }

  g_dBytesExpected = static_cast<double>(dwContentLength);
  if (pSigned) return DownloadSigned(downloader, strUrl, status, progress, *pSigned, held, strFolder);
  std::string strPackage;
  (void)downloader.DownloadToMemory(strUrl, strPackage, nullptr, status, progress, 0);
  if (strPackage.size() != dwContentLength) {
    g_runLog.Printf("ended: %zu of the %u bytes announced by the probe were kept", strPackage.size(), dwContentLength);
    return Attempt::kFailed;
  }
  // Cancel after the last block: the dialog is closing, so nothing is started behind its back.
  if (g_bAbort) return Attempt::kFailed;
  return g_setupRequest.strSaveTo.empty() ? WriteAndStart(strFolder, strPackage) : Save(strPackage);
}

// A pause before one more round, counted down on the status line; false when Cancel ends it.
bool PauseBeforeAnotherRound(const platform::Window& status) {
  g_runLog.Printf("the last mirror broke off: one more round through those that did, after %d s", kRetryPauseSeconds);
  platform::Event cancelled;
  const CAbortHook wake([&cancelled] { cancelled.Set(); });
  for (int nLeft = kRetryPauseSeconds; nLeft > 0; --nLeft) {
    status.SetWindowText("Download broken off; trying again in " + std::to_string(nLeft) + " s...");
    status.RedrawWindow();
    if (platform::TheClock().Wait(cancelled, 1000)) return false;
  }
  return g_bAbort == 0;
}

// Records how the run ended; an unattended run's dialog is told, as it waits for nothing else.
void EndRun(platform::WindowHost* pHost, SetupOutcome outcome) {
  g_setupOutcome = outcome;
  if (g_setupRequest.bUnattended) pHost->PostMessage(WM_SETUP_ENDED, 0, 0);
}

// No package: the reload page for a user at the screen, then the dialog is told that nothing
// more will come; an unattended run only says so.
void EndWithoutPackage(platform::WindowHost* pHost, SetupOutcome outcome) {
  if (!g_setupRequest.bUnattended) {
    g_setupOutcome = outcome;
    FallBackToReloadPage(pHost);
    pHost->PostMessage(WM_SETUP_ENDED, 0, 0);
    return;
  }
  EndRun(pHost, outcome);
}

// The folder the package will run from, found before anything is fetched: a folder where
// programs may not run would cost a whole download per mirror, each refused at its start.
// Empty when there is none; the user is told (an unattended run only logs it).
std::string ChooseProgramFolder(platform::WindowHost* pHost, const platform::Window& status) {
  std::vector<std::string> refused;
  std::string strFolder = files::GetProgramTempPath(refused);
  for (const std::string& strRefused : refused) g_runLog.Write("programs may not run from " + strRefused);
  if (!strFolder.empty()) {
    g_runLog.Write("package folder: " + strFolder);
    return strFolder;
  }
  std::string strFolders;
  for (const std::string& strRefused : refused) {
    strFolders += (strFolders.empty() ? "" : " nor from ") + platform::Utf8ToWindowText(strRefused);
  }
  const std::string strWhy = "The setup package cannot be started from " + strFolders +
                             ": programs may not run there. Nothing was downloaded. Set TMPDIR to a folder "
                             "where programs may run and try again.";
  ShowWhy(status, strWhy);
  if (g_setupRequest.bUnattended) {
    EndRun(pHost, SetupOutcome::kNoProgramFolder);
    return {};
  }
  g_setupOutcome = SetupOutcome::kNoProgramFolder;
  pHost->MessageBox(strWhy, platform::ApplicationName(), platform::msgbox::kOk | platform::msgbox::kIconError);
  pHost->PostMessage(WM_SETUP_ENDED, 0, 0);
  return {};
}

}  // namespace

unsigned SetupWorkerThread(void* pParam) {
  auto* pHost = static_cast<platform::WindowHost*>(pParam);
  const platform::Window dialog(pHost, platform::kDialogWindow);
  const platform::Window status = dialog.GetDlgItem(IDC_STATUS);
  const platform::Window progress = dialog.GetDlgItem(IDC_PROGRESS);

  std::string strPackageFolder;
  if (g_setupRequest.strSaveTo.empty()) {
    strPackageFolder = ChooseProgramFolder(pHost, status);
    if (strPackageFolder.empty()) return 0;
  }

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

  // A build with keys uses a list only when it is signed, current and not older than before;
  // a refused list counts as an unusable one. A build without keys takes every list.
  std::optional<CSignedBlock> signedList;
  if (const auto keys = BuiltInListKeys(); !keys.empty()) {
    signedList = AcceptSignedList(strServerList, keys, status);
    if (!signedList) {
      EndWithoutPackage(pHost, SetupOutcome::kNoServerList);
      return 0;
    }
  }

  CMirrorList mirrors(strServerList);
  g_runLog.Printf("server list: %zu bytes, %zu mirror entries, %s", strServerList.size(), mirrors.Mirrors().size(),
                  signedList ? "signed" : "not signed");
  CHeldPackage held;
  std::vector<std::string> brokeOff;  // in the order they broke off
  int nAttempt = 0;
  // One attempt with its log lines; true when the run has ended with it.
  const auto RunAttempt = [&](const std::string& strUrl, Attempt& result) {
    g_runLog.Printf("mirror attempt %d: %s", ++nAttempt, strUrl.c_str());
    const std::int64_t tStart = platform::TheClock().SteadyMilliseconds();
    result = TryMirror(downloader, strUrl, status, progress, signedList ? &*signedList : nullptr, held,
                       strPackageFolder);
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
      return true;
    }
    // Another mirror cannot help a package that has nowhere to go.
    if (result == Attempt::kCannotSave) {
      EndRun(pHost, SetupOutcome::kNotSaved);
      return true;
    }
    if (g_bAbort) {
      g_runLog.Write("cancelled");
      EndRun(pHost, SetupOutcome::kCancelled);
      return true;
    }
    return false;
  };

  Attempt last = Attempt::kFailed;
  for (std::string strUrl = mirrors.GetNextUrl(); !strUrl.empty(); strUrl = mirrors.GetNextUrl()) {
    if (RunAttempt(strUrl, last)) return 0;
    if (last == Attempt::kBrokeOff) brokeOff.push_back(strUrl);
  }
  // A signed package that was cut off on the way gets one more round, and only one, through the
  // mirrors that had begun to send it: those that refused or failed their probe would again.
  if (last == Attempt::kBrokeOff) {
    if (!PauseBeforeAnotherRound(status)) {
      g_runLog.Write("cancelled");
      EndRun(pHost, SetupOutcome::kCancelled);
      return 0;
    }
    for (const std::string& strUrl : brokeOff) {
      if (RunAttempt(strUrl, last)) return 0;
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
  pHost->MessageBox(g_texts.GetText(text_id::kNoMirrorList), platform::ApplicationName(),
                    platform::msgbox::kOk | platform::msgbox::kIconError);
  (void)platform::TheShell().Open(GetReloadPageUrl(), platform::kShowWindow);
}
