#include "app/setup_loader_app.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/app_resources.h"
#include "app/setup_loader_dlg.h"
#include "common/builtin_urls.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/window_host.h"
#include "platform/window_tty.h"

namespace {

const char kSocketsFailed[] = "Windows sockets initialization failed.";

// The window when a display can be opened, else the terminal; KESTREL_UI=tty asks for the
// terminal.
std::unique_ptr<platform::WindowHost> CreateHost() {
  const char* ui = std::getenv("KESTREL_UI");
  if (!ui || std::string_view(ui) != "tty") {
    if (auto window = platform::CreateGtkHost()) return window;
  }
  return platform::CreateTerminalHost(GetReloadPageUrl());
}

}  // namespace

bool CSetupLoaderApp::InitInstance() {
  RegisterAppResources();
  const std::unique_ptr<platform::WindowHost> host = CreateHost();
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
