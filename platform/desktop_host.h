// The host the program's dialog runs on, chosen inside the platform layer: the desktop's own
// window when one can be opened, else the terminal. KESTREL_UI=tty in the environment asks for
// the terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/window.h"

namespace platform {

// The dialog's controls that a terminal shows: the rest it keeps but has no room for.
struct TerminalControls {
  ControlId statusLine;   // a text, drawn as the one updating line
  ControlId progressBar;  // drawn after the status line while visible
  ControlId saveButton;   // while visible, a line of input is a path to save to (a click)
};

// Which host the caller asks for.
enum class DesktopUi {
  kAsConfigured,  // as KESTREL_UI says: the terminal for "tty", else as kWindow
  kWindow,        // the window, or the terminal when no display can be opened
  kTerminal,      // where the platform has a terminal host; else as kWindow
  kSilent,        // shows nothing and asks nothing; a termination request is still Cancel
};

// Call on the thread that is to be the UI thread, at most once per process. `manualDownloadUrl`
// is printed with error message boxes where there is no window to click through from.
std::unique_ptr<WindowHost> CreateDesktopHost(const TerminalControls& controls, std::string manualDownloadUrl,
                                              DesktopUi ui = DesktopUi::kAsConfigured);

// True when `host` draws on the terminal: whatever else the program writes to standard error
// while it runs would land in the middle of its status line.
[[nodiscard]] bool IsTerminalHost(const WindowHost& host);

}  // namespace platform
