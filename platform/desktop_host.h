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

// Call on the thread that is to be the UI thread, at most once per process. `manualDownloadUrl`
// is printed with error message boxes where there is no window to click through from.
std::unique_ptr<WindowHost> CreateDesktopHost(const TerminalControls& controls, std::string manualDownloadUrl);

}  // namespace platform
