// The user's web browser as a shell open command, "%1" standing for the URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// From $BROWSER (its first entry; "%s" in it becomes "%1", else ` "%1"` is appended), else
// from the desktop's default application for x-scheme-handler/http (mimeapps.list in the XDG
// config and data folders, then its desktop entry's Exec line). Nothing when neither is set.
[[nodiscard]] std::optional<std::string> DefaultBrowserCommand();

// A desktop entry's Exec value (after the entry's own \s \n \t \r \\ escapes) with %u and %U
// made "%1", "%%" made "%" and every other field code dropped; its quoting is kept.
[[nodiscard]] std::string CommandFromDesktopExec(std::string_view exec);

}  // namespace platform
