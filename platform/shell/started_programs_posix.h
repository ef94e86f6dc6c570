// Programs the shell has started, kept apart from this process and watched until they end,
// and the files handed to the desktop's opener. Internal to the platform layer: the shell
// starts them, the files layer asks about them.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform::started_programs {

// Starts the program file `program` with `arguments` (the first one is its name) in a session
// of its own, standard input from /dev/null, no descriptors of ours beyond standard output and
// error, default signal handling. Does not wait for it; it is reaped when it ends.
// Returns 0 when it was started, else the errno of the failure.
[[nodiscard]] int StartDetached(const std::string& program, const std::vector<std::string>& arguments);

struct Handover {
  int error = 0;          // the errno when the opener could not be started
  bool accepted = false;  // it exited with status 0, or still ran when the wait ended
};

// Starts `opener` with the one argument `path` as StartDetached does and waits up to
// `patience` for its exit status: an opener hands the file on and ends, or runs the
// application itself (and is then taken to have accepted). From the start on the file is in
// use, and stays so for the rest of this process unless the opener refused it: the
// application it went to reads it on its own time.
[[nodiscard]] Handover HandToOpener(const std::string& opener, const std::string& path,
                                    std::chrono::milliseconds patience);

// True while a process started from this very file (the same file, by any name) runs, and
// once the file was handed to an opener that did not refuse it.
[[nodiscard]] bool IsInUse(const std::string& path);

}  // namespace platform::started_programs
