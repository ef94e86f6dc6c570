// The POSIX desktop: a GTK window when a display can be opened, else the terminal.
#include <cstdlib>
#include <string_view>

#include "platform/desktop_host.h"
#include "platform/window/gtk/gtk_host.h"
#include "platform/window/tty/window_tty_host.h"

namespace platform {

std::unique_ptr<WindowHost> CreateDesktopHost(const TerminalControls& controls, std::string manualDownloadUrl) {
  const char* ui = std::getenv("KESTREL_UI");
  if (!ui || std::string_view(ui) != "tty") {
    if (auto window = CreateGtkHost()) return window;
  }
  return std::make_unique<TerminalHost>(std::move(manualDownloadUrl), controls);
}

}  // namespace platform
