// What the program's options ask of the worker, and how the worker's run ended. Set by the
// application before the dialog starts the worker and only read afterwards.
#pragma once

#include <atomic>
#include <string>

struct CSetupRequest {
  // Empty: the package goes to a temporary program file and is started. Otherwise it is saved
  // here and not started.
  std::string strSaveTo;
  // An existing strSaveTo is replaced.
  bool bReplace = false;
  // No error box and no browser: the worker's end, whichever way, is posted as
  // WM_SETUP_ENDED, in place of WM_SETUP_DONE and the fallback.
  bool bUnattended = false;
  // The fallback names the log file on standard error as well as in the log: for a window,
  // whose user sees no other report. A terminal names it once its output has ended.
  bool bFallbackNamesLog = true;
};

extern CSetupRequest g_setupRequest;

enum class SetupOutcome {
  kRunning,          // the worker has not said
  kStarted,          // the package was started
  kSaved,            // the package was saved to CSetupRequest::strSaveTo
  kNoServerList,     // the list could not be had, or named no mirror
  kAllMirrorsFailed,
  kCancelled,
  kNotSaved,         // every check passed, but the package could not be saved
  kNoProgramFolder,  // no folder lets the package run; nothing was fetched
};

// Written by the worker once, as its run ends.
extern std::atomic<SetupOutcome> g_setupOutcome;
