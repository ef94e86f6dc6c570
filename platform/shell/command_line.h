// Command lines split into arguments the way a POSIX shell would, without running one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Blanks, tabs and newlines separate words. A backslash keeps the next character; single
// quotes keep everything up to the closing one; within double quotes a backslash keeps only
// $ ` " \ and newline. Nothing is expanded. Nothing when a quote is left open.
[[nodiscard]] std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

}  // namespace platform
