// The run's record: the diagnostics log with its heading, and how the run ended, as an exit
// status, in the log and (for a user watching an unattended run) on standard error.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

// Opens the log --log names, else a new one in the user's state folder, and writes what the
// run is: the version, the time, the server host and the options.
void OpenRunLog(const CRunOptions& options, const std::vector<std::string>& arguments);

// The exit status of an unattended run, from the worker's outcome.
[[nodiscard]] int UnattendedExitStatus();

// The run's end in the log; an unattended run that is not silent also says on standard error
// how it ended, and where the log is when it ended without its package.
void ReportRunEnd(const CRunOptions& options, int nExitStatus);
