// The program's options: GNU-style long options, the same on every system.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CRunOptions {
  enum class Ui { kDefault, kWindow, kTerminal };

  bool bHelp = false;
  bool bVersion = false;
  Ui ui = Ui::kDefault;
  bool bSilent = false;
  bool bDownloadOnly = false;
  std::string strSaveTo;
  bool bForce = false;
  std::string strLogPath;  // empty: a new log in the user's state folder

  // No window and no questions: the run ends by itself and its outcome is the exit status.
  [[nodiscard]] bool Unattended() const { return bSilent || bDownloadOnly; }
};

// The arguments after the program's name. Nothing on a mistake, with a one-line explanation
// in strError; no combination that is refused ever starts a download.
[[nodiscard]] std::optional<CRunOptions> ParseCommandLine(const std::vector<std::string>& arguments,
                                                          std::string& strError);

// What --help prints; `strLogFolder` is where the run logs go by default.
[[nodiscard]] std::string UsageText(const std::string& strLogFolder);

// How many runs' logs the log folder keeps.
inline constexpr int kKeptRunLogs = 5;
