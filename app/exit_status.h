// The program's exit statuses. A run with a window or in the terminal ends with kStarted or
// kNoPackage, as it always has; unattended runs (--silent, --download-only) tell the reasons
// apart.
#pragma once

namespace exit_status {
inline constexpr int kStarted = 0;         // the package was started (or saved with --download-only)
inline constexpr int kNoPackage = 1;       // every mirror failed; interactive runs: no package started
inline constexpr int kBadUsage = 2;        // an unknown option, a missing value, a refused combination
inline constexpr int kNoServerList = 3;    // the server list could not be had or named no mirror
inline constexpr int kCancelled = 4;       // Ctrl-C or a termination request
inline constexpr int kNotSaved = 5;        // --download-only: the package could not be saved
inline constexpr int kNoProgramFolder = 6;  // no folder lets the package run; nothing was fetched
}  // namespace exit_status
