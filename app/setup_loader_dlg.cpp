#include "app/setup_loader_dlg.h"

#include "app/dialog_template.h"
#include "app/resource_ids.h"
#include "common/builtin_urls.h"
#include "common/diagnostics_log.h"
#include "common/force_delete.h"
#include "common/shared_state.h"
#include "platform/files.h"
#include "setup/setup_request.h"
#include "setup/setup_worker.h"
#include "text/localized_strings.h"

namespace {
const char kFreewareSuffix[] = " (FREEWARE)";
constexpr unsigned kArrowTimerId = 1;
constexpr unsigned kArrowBlinkMilliseconds = 700;
constexpr platform::Color kWhite = platform::Rgb(255, 255, 255);
constexpr int kEndWaitPasses = 20;
constexpr unsigned kEndWaitMilliseconds = 50;
}  // namespace

CSetupLoaderDlg::CSetupLoaderDlg(platform::WindowHost& host, platform::ThreadProcedure worker)
    : m_host(host),
      m_worker(worker ? worker : &SetupWorkerThread),
      m_self(&host, platform::kDialogWindow),
      m_hIcon(IDR_MAINFRAME) {}

CSetupLoaderDlg::~CSetupLoaderDlg() { m_hWorkerThread = {}; }

int CSetupLoaderDlg::DoModal() { return m_host.RunModal(SetupLoaderDialogTemplate(), *this); }

bool CSetupLoaderDlg::WorkerMayBeRunning() const { return m_hWorkerThread && !m_hWorkerThread.Wait(0); }

void CSetupLoaderDlg::DoDataExchange() {
  m_arrow = m_self.GetDlgItem(IDC_ARROW);
  m_hyperlink.SubclassDlgItem(IDC_HYPERLINK, m_host);
  m_btnSave = m_self.GetDlgItem(IDC_SAVE);
  m_status = m_self.GetDlgItem(IDC_STATUS);
}

bool CSetupLoaderDlg::OnInitDialog() {
  DoDataExchange();
  m_host.SetImage(platform::kDialogWindow, m_hIcon);

  g_texts.SetControlText(&m_self, IDC_STATUS_GROUP, text_id::kStatusGroup);
  g_texts.SetControlText(&m_self, platform::kIdCancel, text_id::kCancelButton);
  g_texts.SetControlText(&m_self, IDC_HYPERLINK, text_id::kReloadLink);
  g_texts.SetControlText(&m_self, IDC_STATUS, text_id::kDownloadingList);
  g_texts.SetControlText(&m_self, IDC_SAVE, text_id::kSaveButton);

  // After the caption was set, so the link is fitted to its text.
  m_hyperlink.SetTargetUrl(GetReloadPageUrl());

  m_self.SetWindowText(m_self.GetWindowText() + kFreewareSuffix);

  StartWorker();
  return true;
}

void CSetupLoaderDlg::StartWorker() {
  // The worker gets the dialog's host; it outlives the worker (see the program's shut-down).
  auto thread = platform::SuspendedThread::Create(m_worker, &m_host);
  if (!thread) {
    // No worker will come: an unattended run ends at once, its outcome unknown; a user is
    // offered to close.
    m_host.PostMessage(WM_SETUP_ENDED, 0, 0);
    return;
  }
  m_hWorkerThread = thread->DuplicateHandle();
  thread->Resume();
}

void CSetupLoaderDlg::OnCommand(platform::ControlId control) {
  if (control == platform::kIdCancel) {
    OnCancel();
  } else if (control == IDC_SAVE) {
    OnSave();
  }
}

void CSetupLoaderDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (message == WM_SETUP_DONE) OnSetupDone(wParam, lParam);
  if (message == WM_SETUP_ENDED) OnSetupEnded(wParam, lParam);
}

long CSetupLoaderDlg::OnSetupEnded(std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
  // A user at the screen closes the dialog; its host may have to offer how.
  if (!g_setupRequest.bUnattended) {
    if (!m_bSetupStarted) m_host.OfferClose();
    return 0;
  }
  // Posting this was the worker's last act; give it the moment it needs to return, serving
  // what it may still send, so that the program ends the ordinary way.
  for (int pass = 0; pass < kEndWaitPasses && m_hWorkerThread; ++pass) {
    PumpMessages();
    if (m_hWorkerThread.Wait(kEndWaitMilliseconds)) m_hWorkerThread = {};
  }
  m_host.EndDialog(platform::msgbox::kIdOk);
  return 0;
}

long CSetupLoaderDlg::OnSetupDone(std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
  m_bSetupStarted = true;
  m_status.SetWindowText(g_texts.GetText(text_id::kDownloadComplete));
  m_host.Show(IDC_PROGRESS, false);
  m_self.GetDlgItem(platform::kIdCancel).SetWindowText(g_texts.GetText(text_id::kCloseButton));
  m_btnSave.ShowWindow(true);
  m_arrow.ShowWindow(true);
  m_host.SetTimer(platform::kDialogWindow, kArrowTimerId, kArrowBlinkMilliseconds);
  return 0;
}

void CSetupLoaderDlg::OnTimer(unsigned /*nIDEvent*/) {
  m_bArrowShown = !m_bArrowShown;
  m_host.SetImage(IDC_ARROW, m_bArrowShown ? IDI_ARROW_LIT : IDI_ARROW_DARK);
}

platform::ControlColors CSetupLoaderDlg::OnCtlColor(platform::ControlId control, const platform::ControlColors& colors) {
  if (control != IDC_BANNER) return colors;
  platform::ControlColors white = colors;
  white.background = platform::ControlColors::Background::Solid;
  white.solidColor = kWhite;
  return white;
}

void CSetupLoaderDlg::OnDestroy() {
  // Fails when the package was saved (moved away); refused while it runs, and for good once
  // the desktop's opener took it. A package left behind is named, so the user can find it.
  const std::string strPackage = g_strTempSetupPath.Get();
  if (strPackage.empty() || ForceDeleteFile(strPackage) ||
      !platform::files::Access(strPackage, platform::files::access::kExists)) {
    return;
  }
  m_strKeptPackage = strPackage;
  g_runLog.Write("the setup package stays at " + strPackage);
}
