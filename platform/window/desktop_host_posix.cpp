// The POSIX desktop: a GTK window when a display can be opened, else the terminal.
#include <cstdlib>
#include <string_view>

#include "platform/desktop_host.h"
#include "platform/window/gtk/gtk_host.h"
#include "platform/window/tty/window_tty_host.h"

namespace platform {

std::unique_ptr<WindowHost> CreateDesktopHost(const TerminalControls& controls, std::string manualDownloadUrl,
                                              DesktopUi ui) {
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
