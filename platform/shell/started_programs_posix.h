// Programs the shell has started, kept apart from this process and watched until they end,
// and the files handed to the desktop's opener. Internal to the platform layer: the shell
// starts them, the files layer asks about them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform::started_programs {

// A terminal the user is at, lent to a program started in its foreground (the terminal front
// end is one while it runs).
class ForegroundTerminal {
 public:
  virtual ~ForegroundTerminal() = default;
  // The terminal: our standard input.
  [[nodiscard]] virtual int Fd() const = 0;
  // On the starting thread, before the program starts: from now on nothing of ours may write to
  // or read from the terminal until Returned.
  virtual void Lend() = 0;
  // On any thread, once the terminal is ours again: the program has ended with `waitStatus`
  // (as waitpid reports it), or could not be started (nothing).
  virtual void Returned(std::optional<int> waitStatus) = 0;
};

// The terminal StartProgram starts programs in the foreground of; nullptr for none. Once this
// returns, no call into the terminal set before is running or will be made.
void SetForegroundTerminal(ForegroundTerminal* terminal);

// Starts the program file `program` with `arguments` (the first one is its name) in a session
// of its own, standard input from /dev/null, no descriptors of ours beyond standard output and
// error, default signal handling. Does not wait for it; it is reaped when it ends.
// Returns 0 when it was started, else the errno of the failure.
[[nodiscard]] int StartDetached(const std::string& program, const std::vector<std::string>& arguments);

// Starts `program` in the foreground of the terminal set by SetForegroundTerminal when there is
// one and this process is in its foreground: in a process group of its own that the terminal
// gets as its foreground, with our standard streams, no other descriptors of ours and default
// signal handling. When it ends the terminal's foreground and modes come back to us as they
// were. Otherwise (no terminal, or we run in its background) as StartDetached. Never waits.
[[nodiscard]] int StartProgram(const std::string& program, const std::vector<std::string>& arguments);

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
