// The POSIX desktop: a GTK window when a display can be opened, else the terminal.
#include <clocale>
#include <cstdlib>
#include <string_view>

#include "platform/desktop_host.h"
#include "platform/window/gtk/gtk_host.h"
#include "platform/window/tty/window_tty_host.h"

namespace platform {

std::unique_ptr<WindowHost> CreateDesktopHost(const TerminalControls& controls, std::string manualDownloadUrl,
                                              DesktopUi ui) {
  // The window toolkit takes the user's locale for itself; the terminal and a silent run take it
  // too, so that the system's messages are in the user's language whichever host shows them.
  std::setlocale(LC_ALL, "");
  // The terminal host without output or input: its Ctrl-C handling, nothing else.
  if (ui == DesktopUi::kSilent) return std::make_unique<TerminalHost>(std::string(), controls, -1, -1);
  if (ui == DesktopUi::kAsConfigured) {
    const char* configured = std::getenv("KESTREL_UI");
    ui = configured && std::string_view(configured) == "tty" ? DesktopUi::kTerminal : DesktopUi::kWindow;
  }
  if (ui == DesktopUi::kWindow) {
    if (auto window = CreateGtkHost()) return window;
  }
  return std::make_unique<TerminalHost>(std::move(manualDownloadUrl), controls);
}

bool IsTerminalHost(const WindowHost& host) { return dynamic_cast<const TerminalHost*>(&host) != nullptr; }

}  // namespace platform
