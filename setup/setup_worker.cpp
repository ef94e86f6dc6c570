#include "setup/setup_worker.h"

#include <cstdint>
#include <string>

#include "common/builtin_urls.h"
#include "common/dialog_contract.h"
#include "common/shared_state.h"
#include "net/http_downloader.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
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

// One attempt at the package URL; true once the package has started.
bool TryMirror(CHttpDownloader& downloader, const std::string& strUrl, const platform::Window& status,
               const platform::Window& progress) {
  std::string strLastModified;
  std::uint32_t dwContentLength = 0;
  std::uint32_t dwStatusCode = 0;
  if (!downloader.ProbeUrl(strUrl, strLastModified, dwContentLength, dwStatusCode, nullptr, platform::Window())) {
    return false;
  }
  if (dwContentLength < kSmallestPackage || g_bAbort) return false;

  g_dBytesExpected = static_cast<double>(dwContentLength);
  std::string strPackage;
  (void)downloader.DownloadToMemory(strUrl, strPackage, nullptr, status, progress, 0);
  if (strPackage.size() != dwContentLength) return false;
  // Cancel after the last block: the dialog is closing, so nothing is started behind its back.
  if (g_bAbort) return false;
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

  CMirrorList mirrors(strServerList);
  for (std::string strUrl = mirrors.GetNextUrl(); !strUrl.empty(); strUrl = mirrors.GetNextUrl()) {
    if (TryMirror(downloader, strUrl, status, progress)) {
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
