#include "app/setup_loader_app.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_resources.h"
#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/resource_ids.h"
#include "app/run_report.h"
#include "app/setup_loader_dlg.h"
#include "common/builtin_urls.h"
#include "common/diagnostics_log.h"
#include "common/dialog_contract.h"
#include "common/version.h"
#include "platform/desktop_host.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "platform/user_folders.h"
#include "setup/setup_request.h"

namespace {

const char kSocketsFailed[] = "Windows sockets initialization failed.";

// What the dialog shows when it has no more than a terminal.
constexpr platform::TerminalControls kTerminalControls{IDC_STATUS, IDC_PROGRESS, IDC_SAVE};

// --ui wins over KESTREL_UI; a silent run shows nothing at all.
platform::DesktopUi ChosenUi(const CRunOptions& options) {
  if (options.bSilent) return platform::DesktopUi::kSilent;
  switch (options.ui) {
    case CRunOptions::Ui::kWindow:
      return platform::DesktopUi::kWindow;
    case CRunOptions::Ui::kTerminal:
      return platform::DesktopUi::kTerminal;
    case CRunOptions::Ui::kDefault:
      break;
  }
  return platform::DesktopUi::kAsConfigured;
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

// A place the package cannot be saved to is found out before the download, not after it.
bool SaveTargetUsable(const CRunOptions& options) {
  std::string strReason;
  if (platform::files::CanSaveProgramFile(options.strSaveTo, strReason)) return true;
  const std::string strWhy = "cannot save to " + options.strSaveTo + ": " + platform::WindowTextToUtf8(strReason);
  g_runLog.Write(strWhy + "; nothing was fetched");
  if (!options.bSilent) PrintLine(stderr, strWhy);
  g_setupOutcome = SetupOutcome::kNotSaved;
  return false;
}

}  // namespace

bool CSetupLoaderApp::InitInstance() {
  std::string strError;
  const std::optional<CRunOptions> options = ParseCommandLine(m_arguments, strError);
  // A run that reports in text is seen where it was typed; the window run keeps to its window.
  if (!options || options->bHelp || options->bVersion || options->Unattended()) platform::ReachStartingConsole();
  if (const auto nExitCode = Preliminaries(options, strError)) {
    std::fflush(nullptr);
    m_nExitCode = *nExitCode;
    return false;
  }
  OpenRunLog(*options, m_arguments);
  if (options->bDownloadOnly && !SaveTargetUsable(*options)) {
    m_nExitCode = exit_status::kNotSaved;
    ReportRunEnd(*options, m_nExitCode);
    std::fflush(nullptr);
    return false;
  }
  g_setupRequest.strSaveTo = options->bDownloadOnly ? options->strSaveTo : std::string();
  g_setupRequest.bReplace = options->bForce;
  g_setupRequest.bUnattended = options->Unattended();

  RegisterAppResources();
  const std::unique_ptr<platform::WindowHost> host =
      platform::CreateDesktopHost(kTerminalControls, GetReloadPageUrl(), ChosenUi(*options));
  g_setupRequest.bFallbackNamesLog = !platform::IsTerminalHost(*host);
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
      // The terminal's output has ended: the line cannot break its status line. A window's
      // fallback named the log already; a window closed without one names it now.
      if (!dialog.SetupStarted()) g_runLog.ShowLocation();
    }
    ReportRunEnd(*options, m_nExitCode);
    if (!dialog.KeptPackage().empty() && !options->bSilent) {
      PrintLine(stderr, "the setup package stays at " + dialog.KeptPackage());
    }
    if (dialog.WorkerMayBeRunning()) {
      // The worker still uses the host, the network library and the process-wide objects:
      // end here, without running destructors under its feet.
      std::fflush(nullptr);
      std::_Exit(m_nExitCode);
    }
  }
  return false;
}
