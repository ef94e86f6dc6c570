// Per-user folders the program keeps its own files in.
#pragma once

#include <string>

namespace platform {

// The folder for what the program keeps of its runs for this user (the diagnostics logs):
// not a document, not a setting, not to be lost with a cache. Not created here; empty when
// the user has no home folder to put it in.
[[nodiscard]] std::string StateFolder();

}  // namespace platform
