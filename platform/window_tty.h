// The terminal front end, used when no display can be opened or KESTREL_UI=tty: the dialog on
// standard error, answers from standard input, Ctrl-C as Cancel (see window_tty_host.h).
#pragma once

#include <memory>
#include <string>

#include "platform/window.h"

namespace platform {

// To be made on the thread that will run the dialog. `manualDownloadUrl` is printed with
// error message boxes, where a window would let the user click through to it.
std::unique_ptr<WindowHost> CreateTerminalHost(std::string manualDownloadUrl);

// For unattended runs: the terminal front end with neither output nor input, so it shows
// nothing and asks nothing; Ctrl-C and SIGTERM are still Cancel. Same thread rule.
std::unique_ptr<WindowHost> CreateQuietHost();

}  // namespace platform
