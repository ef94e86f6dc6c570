#include "app/setup_loader_app.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_resources.h"
#include "app/resource_ids.h"
#include "app/setup_loader_dlg.h"
#include "common/builtin_urls.h"
#include "common/dialog_contract.h"
#include "platform/desktop_host.h"
#include "platform/http.h"
#include "platform/process.h"

namespace {

const char kSocketsFailed[] = "Windows sockets initialization failed.";

// What the dialog shows when it has no more than a terminal.
constexpr platform::TerminalControls kTerminalControls{IDC_STATUS, IDC_PROGRESS, IDC_SAVE};

}  // namespace

bool CSetupLoaderApp::InitInstance() {
  RegisterAppResources();
  const std::unique_ptr<platform::WindowHost> host = platform::CreateDesktopHost(kTerminalControls, GetReloadPageUrl());
  const platform::http::GlobalInit network;
  if (!network.Ok()) {
    host->MessageBox(kSocketsFailed, platform::ApplicationName(), platform::msgbox::kOk | platform::msgbox::kIconExclamation);
    return false;
  }
  {
    CSetupLoaderDlg dialog(*host);
    dialog.DoModal();
    m_nExitCode = dialog.SetupStarted() ? 0 : 1;
    if (dialog.WorkerMayBeRunning()) {
      // The worker still uses the host, the network library and the process-wide objects:
      // end here, without running destructors under its feet.
      std::fflush(nullptr);
      std::_Exit(m_nExitCode);
    }
  }
  return false;
}
