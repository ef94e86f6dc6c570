// The program's one dialog: shows what the worker reports, switches to its finished look when
// the package has started, and offers Cancel/Close and Save.
#pragma once

#include <cstdint>
#include <string>

#include "link/hyperlink.h"
#include "platform/threads.h"
#include "platform/window.h"

class CSetupLoaderDlg : public platform::DialogHandler {
 public:
  // `worker` is the retrieval's thread procedure; tests put their own in its place.
  explicit CSetupLoaderDlg(platform::WindowHost& host, platform::ThreadProcedure worker = nullptr);
  ~CSetupLoaderDlg() override;
  CSetupLoaderDlg(const CSetupLoaderDlg&) = delete;
  CSetupLoaderDlg& operator=(const CSetupLoaderDlg&) = delete;

  // Runs the dialog until it ends; the result is the ending command (kIdCancel) or -1 for a
  // quit message.
  int DoModal();

  // True once the worker reported that the package has started.
  [[nodiscard]] bool SetupStarted() const { return m_bSetupStarted; }
  // The temporary package the dialog's clean-up had to leave (still running, or with the
  // application the desktop's opener gave it to); empty when none was left.
  [[nodiscard]] const std::string& KeptPackage() const { return m_strKeptPackage; }
  // True while the worker thread may still be running.
  [[nodiscard]] bool WorkerMayBeRunning() const;

  // Dialog events.
  bool OnInitDialog() override;
  void OnCommand(platform::ControlId control) override;
  void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void OnTimer(unsigned nIDEvent) override;
  platform::ControlColors OnCtlColor(platform::ControlId control, const platform::ControlColors& colors) override;
  void OnDestroy() override;

  // Commands.
  void OnCancel();
  void OnSave();
  // Serves everything queued for the dialog's thread; false when it met a quit request.
  bool PumpMessages();
  long OnSetupDone(std::uintptr_t wParam, std::intptr_t lParam);
  // The worker has ended without a package, or an unattended run's worker has ended: the
  // unattended dialog ends, a user's is offered to close.
  long OnSetupEnded(std::uintptr_t wParam, std::intptr_t lParam);

 private:
  void DoDataExchange();
  void StartWorker();

  platform::WindowHost& m_host;
  platform::ThreadProcedure m_worker;
  platform::Window m_self;
  platform::Window m_arrow;
  CHyperLink m_hyperlink;
  platform::Window m_btnSave;
  platform::Window m_status;
  int m_hIcon;
  // The dialog's own handle to the worker; null when there is none.
  platform::ThreadHandle m_hWorkerThread;
  bool m_bSetupStarted = false;
  std::string m_strKeptPackage;
  // The arrow's blink phase. The program has one dialog, so this is the process's toggle.
  bool m_bArrowShown = false;
};
