// The terminal front end's file-descriptor plumbing: writing, the terminal's width, waking the
// UI thread's poll from other threads and from signal handlers, and reading input lines.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace platform::tty {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  [[nodiscard]] int Get() const { return m_fd; }
  int Release() { const int fd = m_fd; m_fd = -1; return fd; }

 private:
  int m_fd = -1;
};

[[nodiscard]] bool IsTerminal(int fd);
// Writes everything, retrying after interruptions; what cannot be written is dropped (a closed
// or full output must not stop the program).
void WriteAll(int fd, std::string_view bytes);
// Columns of the terminal on `fd`; 80 when it does not say.
[[nodiscard]] int TerminalColumns(int fd);

// Wakes the UI thread's poll from any thread. Wake-ups coalesce into one byte until drained.
class WakePipe {
 public:
  WakePipe();  // throws std::system_error when no pipe can be made
  void Notify();
  // UI thread, before it looks for work: later Notify calls wake it again.
  void Drain();
  [[nodiscard]] int ReadFd() const { return m_read.Get(); }

 private:
  UniqueFd m_read;
  UniqueFd m_write;
  std::atomic<bool> m_notified{false};
};

// Ctrl-C (SIGINT) and SIGTERM as an event the UI thread polls. While an object lives both
// signals are caught, on whatever thread they land, and wake ReadFd(); the previous handling
// comes back when it is destroyed. Caught rather than blocked: programs started meanwhile
// inherit the default handling, not a blocked mask. One object at a time.
class CancelSignals {
 public:
  CancelSignals();
  ~CancelSignals();
  CancelSignals(const CancelSignals&) = delete;
  CancelSignals& operator=(const CancelSignals&) = delete;

  [[nodiscard]] static int ReadFd();
  // True when a signal arrived since the last call.
  bool Take();
};

// Reads one line at a time, a byte at a time, never waiting: nothing past the line asked for
// is taken from the input, which stays for whoever reads it next.
class LineReader {
 public:
  enum class Result { Line, Waiting, Ended };
  // Longest line kept; a longer one is reported with `Truncated()`.
  static constexpr std::size_t kMaxLine = 4096;

  // Line: `line` holds it without its line break (nor a "\r" before it). Ended: end of input
  // or an error; a last line without a line break is reported as a Line first.
  Result Read(int fd, std::string& line);
  // The line last returned was longer than kMaxLine.
  [[nodiscard]] bool Truncated() const { return m_truncated; }

 private:
  std::string m_partial;
  bool m_overlong = false;
  bool m_truncated = false;
  bool m_ended = false;
};

}  // namespace platform::tty
