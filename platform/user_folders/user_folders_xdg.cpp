// Desktops following the XDG base-directory conventions: ${XDG_STATE_HOME:-~/.local/state}.
#include "platform/user_folders.h"

#include "platform/xdg/xdg.h"

namespace platform {

std::string StateFolder() {
  const std::string home = xdg::StateHome();
  return home.empty() ? home : home + "/kestrel";
}

}  // namespace platform
