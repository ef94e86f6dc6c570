// Starting things the way the desktop shell does: "open" a document, a URL or a program, and
// run a command line. Everything that starts a process goes through TheShell() so that tests
// can put a double in its place.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Results keep the ranges callers test: Open is started above 32, WinExec above 31; below
// that, an error code of the platform the design comes from.
namespace shell_result {
inline constexpr int kOutOfResources = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kBadFormat = 11;
inline constexpr int kNoAssociation = 31;
// What a successful start returns from either call.
inline constexpr int kStarted = 33;
}  // namespace shell_result

// The `show` the callers pass: the new window shown as it opens.
inline constexpr int kShowWindow = 5;

class Shell {
 public:
  virtual ~Shell() = default;

  // The "open" verb. A program file is started directly; a URL, a document or a folder goes to
  // the desktop's opener (each back end says what it takes for a program). Does not wait for
  // what it started to end, but a file counts as started only once the opener has accepted
  // it, which may take a few seconds; a refusal is kNoAssociation. A file the opener accepted
  // is not deleted through the files layer afterwards: the application it went to may still
  // be reading it. `show` is accepted for the callers' sake; desktops here decide how new
  // windows appear.
  [[nodiscard]] virtual std::intptr_t Open(const std::string& fileOrUrl, int show) = 0;

  // Starts the program the command line names, with its arguments, looking it up as the
  // platform does unless it names a path; the back end says how the line is split. The line
  // ends at its first NUL byte.
  [[nodiscard]] virtual std::uint32_t WinExec(const std::string& commandLine, int show) = 0;

  // Whether the desktop's opener can be had now; looked up afresh at every call.
  [[nodiscard]] virtual bool HasOpener() = 0;
};

// Processes started by the real shell are detached from our input and inherit none of our open
// files; nothing of theirs outlives them in our process, and the file of a started program
// cannot be deleted while it runs. A back end may run a program opened while the terminal
// front end runs in that terminal's foreground instead (each says when).
Shell& TheShell();

// Installs a shell for the lifetime of this object (tests only; not thread-safe to swap while
// other threads use the shell).
class ScopedShellOverride {
 public:
  explicit ScopedShellOverride(Shell& shell);
  ~ScopedShellOverride();
  ScopedShellOverride(const ScopedShellOverride&) = delete;
  ScopedShellOverride& operator=(const ScopedShellOverride&) = delete;

 private:
  Shell* m_previous;
};

}  // namespace platform
