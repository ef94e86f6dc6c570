// Where desktop conventions keep per-user and system files (XDG base directories).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::xdg {

// $XDG_CONFIG_HOME, else ~/.config; empty when neither can be had.
[[nodiscard]] std::string ConfigHome();
// $XDG_DATA_HOME, else ~/.local/share; empty when neither can be had.
[[nodiscard]] std::string DataHome();
// $XDG_STATE_HOME, else ~/.local/state; empty when neither can be had.
[[nodiscard]] std::string StateHome();
// $XDG_CACHE_HOME, else ~/.cache; empty when neither can be had.
[[nodiscard]] std::string CacheHome();
// $XDG_CONFIG_DIRS, else /etc/xdg.
[[nodiscard]] std::vector<std::string> ConfigDirs();
// $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
[[nodiscard]] std::vector<std::string> DataDirs();
// $XDG_CURRENT_DESKTOP's entries in lower case.
[[nodiscard]] std::vector<std::string> CurrentDesktops();

// The content of a regular file of at most `maxBytes`; nothing otherwise.
[[nodiscard]] std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace platform::xdg
