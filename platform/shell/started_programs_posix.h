// Programs the shell has started, kept apart from this process and watched until they end.
// Internal to the platform layer: the shell starts them, the files layer asks about them.
#pragma once

#include <string>
#include <vector>

namespace platform::started_programs {

// Starts the program file `program` with `arguments` (the first one is its name) in a session
// of its own, standard input from /dev/null, no descriptors of ours beyond standard output and
// error, default signal handling. Does not wait for it; it is reaped when it ends.
// Returns 0 when it was started, else the errno of the failure.
[[nodiscard]] int StartDetached(const std::string& program, const std::vector<std::string>& arguments);

// True while a process started from this very file (the same file, by any name) runs.
[[nodiscard]] bool IsRunning(const std::string& path);

}  // namespace platform::started_programs
