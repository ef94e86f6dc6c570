/*
 * Writes the run log's heading, turns the worker's outcome into an exit status, and reports how
 * the run ended. OpenRunLog comes first, so that later writes reach the log. UnattendedExitStatus
 * and ReportRunEnd read g_setupOutcome, the worker's shared result.
 */
#include "app/run_report.h"

#include <cstdio>

#include "app/exit_status.h"
#include "common/builtin_urls.h"
#include "common/diagnostics_log.h"
#include "common/shared_state.h"
#include "common/version.h"
#include "platform/log_file.h"
#include "platform/process.h"
#include "platform/user_folders.h"
#include "setup/setup_request.h"

namespace {

std::string OutcomeText(SetupOutcome outcome) {
  switch (outcome) {
    case SetupOutcome::kStarted:
      return "the setup package was started";
    case SetupOutcome::kSaved:
      // The path is g_setupRequest.strSaveTo, the target given for --download-only.
      return "the setup package was saved to " + g_setupRequest.strSaveTo;
    case SetupOutcome::kNoServerList:
      return "no usable list of mirrors could be had";
    case SetupOutcome::kAllMirrorsFailed:
      return "no mirror delivered the setup package";
    case SetupOutcome::kCancelled:
      return "cancelled";
    case SetupOutcome::kNotSaved:
      return "the setup package could not be saved to " + g_setupRequest.strSaveTo;
    case SetupOutcome::kNoProgramFolder:
      return "no folder lets the setup package run; nothing was downloaded";
    case SetupOutcome::kRunning:
      break;
  }
  // kRunning, or any value the switch does not name, means no final outcome was set; a raised
  // abort then reads as cancelled.
  return g_bAbort ? "cancelled" : "the download did not end";
}

}  // namespace

void OpenRunLog(const CRunOptions& options, const std::vector<std::string>& arguments) {
  // Without --log, a new log is created in the state folder, which is told to keep kKeptRunLogs
  // logs.
  g_runLog.Open(options.strLogPath.empty() ? platform::LogFile::CreateInFolder(platform::StateFolder(), kKeptRunLogs)
                                        : platform::LogFile::CreateAt(options.strLogPath));
  g_runLog.Write(platform::ApplicationName() + " " + kKestrelVersion + ", started " + platform::UtcTimestamp());
  g_runLog.Write("server host: " + GetServerHost());
  std::string strOptions = "options:";
  // Arguments are joined with single spaces exactly as given, without quoting.
  for (const std::string& strArgument : arguments) strOptions += " " + strArgument;
  g_runLog.Write(arguments.empty() ? "options: none" : strOptions);
}

int UnattendedExitStatus() {
  // Saved and started both count as success.
  switch (g_setupOutcome.load()) {
    case SetupOutcome::kStarted:
    case SetupOutcome::kSaved:
      return exit_status::kStarted;
    case SetupOutcome::kNoServerList:
      return exit_status::kNoServerList;
    case SetupOutcome::kAllMirrorsFailed:
      return exit_status::kNoPackage;
    case SetupOutcome::kCancelled:
      return exit_status::kCancelled;
    case SetupOutcome::kNotSaved:
      return exit_status::kNotSaved;
    case SetupOutcome::kNoProgramFolder:
      return exit_status::kNoProgramFolder;
    case SetupOutcome::kRunning:
      break;
  }
  // kRunning maps to cancelled when an abort was raised, otherwise to no package.
  return g_bAbort ? exit_status::kCancelled : exit_status::kNoPackage;
}

void ReportRunEnd(const CRunOptions& options, int nExitStatus) {
  const SetupOutcome outcome = g_setupOutcome.load();
  g_runLog.Printf("run ended: %s; exit status %d", OutcomeText(outcome).c_str(), nExitStatus);
  // Only --download-only without --silent continues to standard error; interactive and silent runs
  // end after the log line.
  if (!options.Unattended() || options.bSilent) return;
  std::fprintf(stderr, "%s: %s\n", platform::ApplicationName().c_str(), OutcomeText(outcome).c_str());
  std::fflush(stderr);
  // Any status other than success also points the user to the log.
  if (nExitStatus != exit_status::kStarted) g_runLog.ShowLocation();
}
