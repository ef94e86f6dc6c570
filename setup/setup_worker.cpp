#include "setup/setup_worker.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/builtin_urls.h"
#include "common/dialog_contract.h"
#include "common/shared_state.h"
#include "net/http_downloader.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "setup/list_keys.h"
#include "setup/list_serial.h"
#include "setup/list_verification.h"
#include "setup/mirror_list.h"
#include "text/localized_strings.h"

namespace files = platform::files;

namespace {

const char kEndMarker[] = "*EOF*";
constexpr std::uint32_t kSmallestPackage = 1000000;
const char kTempPrefix[] = "QNSetup";
const char kPackageExtension[] = ".exe";
constexpr std::intptr_t kShellStarted = 32;  // results above this mean started

// Writes the package to a fresh temporary program file and starts it. A file that cannot be
// written whole, or that the shell cannot start, is removed again: it is nobody's package.
bool WriteAndStart(const std::string& strPackage) {
  const std::string strReserved = files::GetTempFileName(files::GetTempPath(), kTempPrefix);
  if (strReserved.empty()) return false;
  const std::string strPath = files::AddExtension(files::RemoveExtension(strReserved), kPackageExtension);
  const auto file = files::NewExecutableFile::Create(strPath);
  // A name that exists is someone else's file; the dialog must never delete or save it.
  if (!file) return false;
  g_strTempSetupPath = strPath;
  if (!file->Write(strPackage) || !file->Close()) {
    g_strTempSetupPath = std::string();
    return false;
  }
  if (platform::TheShell().Open(strPath, platform::kShowWindow) > kShellStarted) return true;
  g_strTempSetupPath = std::string();
  files::DeleteFile(strPath);
  return false;
}

// Why a list or a mirror was not used, on the status line, where it stays until the next
// connection's texts replace it.
void ShowWhy(const platform::Window& status, const std::string& strWhy) {
  status.SetWindowText(strWhy);
  status.RedrawWindow();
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

// One attempt at the package URL; true once the package has started. With a signed list the
// package must have the signed size (known from the probe, before any body is read) and the
// signed SHA-256 (hashed as it arrives); anything else is not started, nor even written.
bool TryMirror(CHttpDownloader& downloader, const std::string& strUrl, const platform::Window& status,
               const platform::Window& progress, const CSignedBlock* pSigned) {
  std::string strLastModified;
  std::uint32_t dwContentLength = 0;
  std::uint32_t dwStatusCode = 0;
  if (!downloader.ProbeUrl(strUrl, strLastModified, dwContentLength, dwStatusCode, nullptr, platform::Window())) {
    return false;
  }
  if (dwContentLength < kSmallestPackage || g_bAbort) return false;
  if (pSigned && dwContentLength != pSigned->nPackageSize) {
    ShowWhy(status, "Skipped " + strUrl + ": its package is " + std::to_string(dwContentLength) +
                        " bytes, the signed list says " + std::to_string(pSigned->nPackageSize));
    return false;
  }

  g_dBytesExpected = static_cast<double>(dwContentLength);
  std::string strPackage;
  std::optional<platform::crypto::Sha256> hasher;
  if (pSigned) hasher.emplace();
  (void)downloader.DownloadToMemory(strUrl, strPackage, nullptr, status, progress, 0, hasher ? &*hasher : nullptr);
  if (strPackage.size() != dwContentLength) return false;
  // Cancel after the last block: the dialog is closing, so nothing is started behind its back.
  if (g_bAbort) return false;
  if (pSigned && hasher->Finish() != pSigned->packageSha256) {
    ShowWhy(status, "Skipped " + strUrl + ": its package is not the one the signed list names");
    return false;
  }
  return WriteAndStart(strPackage);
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
  // Without status window or progress bar, so the dialog's "loading the list" text stays.
  (void)downloader.DownloadToMemory(GetServerListUrl(), strServerList, nullptr, platform::Window(),
                                    platform::Window(), 0);
  // Cancel cut the list short: the dialog is closing, so no error box and no browser.
  if (g_bAbort) return 0;
  if (strServerList.find(kEndMarker) == std::string::npos) {
    FallBackToReloadPage(pHost);
    return 0;
  }

  // A build with keys uses a list only when it is signed, current and not older than before;
  // a refused list counts as an unusable one. A build without keys takes every list.
  std::optional<CSignedBlock> signedList;
  if (const auto keys = BuiltInListKeys(); !keys.empty()) {
    signedList = AcceptSignedList(strServerList, keys, status);
    if (!signedList) {
      FallBackToReloadPage(pHost);
      return 0;
    }
  }

  CMirrorList mirrors(strServerList);
  for (std::string strUrl = mirrors.GetNextUrl(); !strUrl.empty(); strUrl = mirrors.GetNextUrl()) {
    if (TryMirror(downloader, strUrl, status, progress, signedList ? &*signedList : nullptr)) {
      // Closing the connection writes the status line too: do it before the dialog shows its
      // finished look, so that "Download complete!" is what stays.
      downloader.CloseSession();
      pHost->PostMessage(WM_SETUP_DONE, 0, 0);
      return 0;
    }
    if (g_bAbort) return 0;
  }
  FallBackToReloadPage(pHost);
  return 0;
}

void FallBackToReloadPage(platform::WindowHost* pHost) {
  pHost->MessageBox(g_texts.GetText(text_id::kNoMirrorList), platform::ApplicationName(),
                    platform::msgbox::kOk | platform::msgbox::kIconError);
  (void)platform::TheShell().Open(GetReloadPageUrl(), platform::kShowWindow);
}
