// Cancel/Close and Save: the two ways out of the dialog.
#include "app/resource_ids.h"
#include "app/setup_loader_dlg.h"
#include "common/abort_hooks.h"
#include "common/force_delete.h"
#include "common/shared_state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "text/localized_strings.h"

namespace {
constexpr int kCancelWaitPasses = 50;
constexpr unsigned kCancelWaitMilliseconds = 100;
constexpr unsigned kPauseAfterWaitMilliseconds = 500;
const char kSaveCaption[] = "Quillon setup";
}  // namespace

bool CSetupLoaderDlg::PumpMessages() { return m_host.PumpMessages(); }

void CSetupLoaderDlg::OnCancel() {
  m_host.BeginWaitCursor();
  RaiseAbort();
  m_status.SetWindowText(g_texts.GetText(text_id::kCancelling));
  m_self.GetDlgItem(platform::kIdCancel).EnableWindow(false);

  if (m_hWorkerThread) {
    // Keep serving the worker's sends while waiting: it may be inside one right now. A quit
    // met here is dropped; the dialog ends below in any case.
    for (int pass = 0; pass < kCancelWaitPasses; ++pass) {
      PumpMessages();
      if (m_hWorkerThread && m_hWorkerThread.Wait(kCancelWaitMilliseconds)) m_hWorkerThread = {};
    }
  }
  platform::TheClock().Sleep(kPauseAfterWaitMilliseconds);
  m_host.EndWaitCursor();
  m_host.EndDialog(platform::kIdCancel);
}

void CSetupLoaderDlg::OnSave() {
  platform::SaveFileOptions options;
  options.defaultExtension = "exe";
  options.initialName = "Quillon_Setup_FREE.exe";
  options.overwritePrompt = true;
  options.filters = {{"EXE files (*.exe)", "*.exe"}, {"All Files (*.*)", "*.*"}};
  const auto chosen = m_host.SaveFileDialog(options);
  if (!chosen) return;

  const std::string package = g_strTempSetupPath.Get();
  // Deleting the target first would delete the package itself when the user picked it.
  const bool bSameFile = platform::files::IsSameFile(*chosen, package);
  if (!bSameFile) ForceDeleteFile(*chosen);
  std::string reason;
  if (!platform::files::MoveFile(package, *chosen, reason)) {
    m_host.MessageBox("The setup package could not be saved: " + reason, platform::ApplicationName(),
                      platform::msgbox::kOk | platform::msgbox::kIconExclamation);
    return;
  }
  // Saved where it already was: it is the user's file now, not a temporary one to clean up.
  if (bSameFile) g_strTempSetupPath = std::string();
  m_self.ShowWindow(false);
  m_host.MessageBox(g_texts.GetText(text_id::kFileSaved), kSaveCaption, platform::msgbox::kOk | platform::msgbox::kIconInformation);
  m_host.PostQuitMessage(0);
}
