#include "app/setup_loader_app.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/app_resources.h"
#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/run_report.h"
#include "app/setup_loader_dlg.h"
#include "common/builtin_urls.h"
#include "common/diagnostics_log.h"
#include "common/version.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/user_folders.h"
#include "platform/window_host.h"
#include "platform/window_tty.h"
#include "setup/setup_request.h"

namespace {

const char kSocketsFailed[] = "Windows sockets initialization failed.";

// The window when a display can be opened, else the terminal; --ui=terminal, or KESTREL_UI=tty
// without --ui, asks for the terminal. A silent run shows nothing at all.
std::unique_ptr<platform::WindowHost> CreateHost(const CRunOptions& options, bool& bTerminal) {
  bTerminal = false;
  if (options.bSilent) return platform::CreateQuietHost();
  const char* ui = std::getenv("KESTREL_UI");
  const bool bAskedForTerminal = options.ui == CRunOptions::Ui::kDefault ? ui && std::string_view(ui) == "tty"
                                                                          : options.ui == CRunOptions::Ui::kTerminal;
  if (!bAskedForTerminal) {
    if (auto window = platform::CreateGtkHost()) return window;
  }
  bTerminal = true;
  return platform::CreateTerminalHost(GetReloadPageUrl());
}

void PrintLine(std::FILE* stream, const std::string& strText) {
  std::fprintf(stream, "%s: %s\n", platform::ApplicationName().c_str(), strText.c_str());
}

// --help, --version and the mistakes that end the program before anything is fetched; the
// exit status when the program is to end now.
std::optional<int> Preliminaries(const std::optional<CRunOptions>& options, const std::string& strError) {
  if (!options) {
    PrintLine(stderr, strError + " (" + platform::ApplicationName() + " --help lists the options)");
    return exit_status::kBadUsage;
  }
  if (options->bHelp) {
    std::fputs(UsageText(platform::StateFolder()).c_str(), stdout);
    return exit_status::kStarted;
  }
  if (options->bVersion) {
    std::printf("%s %s\n", platform::ApplicationName().c_str(), kKestrelVersion);
    return exit_status::kStarted;
  }
  // Checked again when the package is saved, in case the file appears meanwhile.
  if (options->bDownloadOnly && !options->bForce &&
      platform::files::Access(options->strSaveTo, platform::files::access::kExists)) {
    PrintLine(stderr, options->strSaveTo + " exists; --force replaces it");
    return exit_status::kBadUsage;
  }
  return std::nullopt;
}

}  // namespace

bool CSetupLoaderApp::InitInstance() {
  std::string strError;
  const std::optional<CRunOptions> options = ParseCommandLine(m_arguments, strError);
  if (const auto nExitCode = Preliminaries(options, strError)) {
    std::fflush(nullptr);
    m_nExitCode = *nExitCode;
    return false;
  }
  OpenRunLog(*options, m_arguments);
  g_setupRequest.strSaveTo = options->bDownloadOnly ? options->strSaveTo : std::string();
  g_setupRequest.bReplace = options->bForce;
  g_setupRequest.bUnattended = options->Unattended();

  RegisterAppResources();
  bool bTerminal = false;
  const std::unique_ptr<platform::WindowHost> host = CreateHost(*options, bTerminal);
  const platform::http::GlobalInit network;
  if (!network.Ok()) {
    g_runLog.Write(kSocketsFailed);
    host->MessageBox(kSocketsFailed, platform::ApplicationName(), platform::msgbox::kOk | platform::msgbox::kIconExclamation);
    return false;
  }
  {
    CSetupLoaderDlg dialog(*host);
    dialog.DoModal();
    if (options->Unattended()) {
      m_nExitCode = UnattendedExitStatus();
    } else {
      m_nExitCode = dialog.SetupStarted() ? exit_status::kStarted : exit_status::kNoPackage;
      if (bTerminal && !dialog.SetupStarted()) g_runLog.ShowLocation();
    }
    ReportRunEnd(*options, m_nExitCode);
    if (dialog.WorkerMayBeRunning()) {
      // The worker still uses the host, the network library and the process-wide objects:
      // end here, without running destructors under its feet.
      std::fflush(nullptr);
      std::_Exit(m_nExitCode);
    }
  }
  return false;
}
