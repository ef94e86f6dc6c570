// The Windows desktop: the program's dialog is a Win32 dialog, on the program's own resources.
// A window program has no terminal of its own to draw on: every host but the silent one is the
// window, and the terminal's controls and manual-download line are not needed.
#include "platform/desktop_host.h"
#include "platform/win32/windows_api.h"
#include "platform/window/win32/window_win32.h"

namespace platform {

std::unique_ptr<WindowHost> CreateDesktopHost(
    const TerminalControls& /*controls*/,
    std::string /*manualDownloadUrl*/,  // NOLINT(performance-unnecessary-value-param)
    DesktopUi ui) {
  return std::make_unique<Win32Host>(::GetModuleHandleW(nullptr), ui == DesktopUi::kSilent);
}

bool IsTerminalHost(const WindowHost& /*host*/) { return false; }

}  // namespace platform
