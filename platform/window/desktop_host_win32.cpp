// The Windows desktop: the program's dialog is a Win32 dialog, on the program's own resources.
#include "platform/desktop_host.h"
#include "platform/win32/windows_api.h"
#include "platform/window/win32/window_win32.h"

namespace platform {

// The desktop always has a window here: the terminal's controls and its manual-download line
// are not needed.
std::unique_ptr<WindowHost> CreateDesktopHost(
    const TerminalControls& /*controls*/,
    std::string /*manualDownloadUrl*/) {  // NOLINT(performance-unnecessary-value-param)
  return std::make_unique<Win32Host>(::GetModuleHandleW(nullptr));
}

}  // namespace platform
