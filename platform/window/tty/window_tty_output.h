// What the terminal front end writes: the dialog's status line with its progress bar, and text
// (the caption, message boxes, prompts) between status lines.
//
// On a terminal the status is one line redrawn in place ("\r", the line, clear to its end) at
// most every kFrameMilliseconds, the latest state winning. Elsewhere (a file, a pipe) it is one
// plain line per text, written at the next Tick or Flush (so that it shows the bar as the same
// change left it); texts that differ from the one before only in their numbers (transfer
// updates) are printed at most every kPlainRepeatMilliseconds, and the latest of them always
// reaches the output before anything else does.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace platform::tty {

struct Status {
  std::string text;  // UTF-8, one line, safe for a terminal
  bool progressVisible = false;
  int low = 0;
  int high = 100;
  int position = 0;
  friend bool operator==(const Status&, const Status&) = default;
};

class StatusOutput {
 public:
  static constexpr std::int64_t kFrameMilliseconds = 50;
  static constexpr std::int64_t kPlainRepeatMilliseconds = 1000;

  explicit StatusOutput(int fd);
  [[nodiscard]] bool IsTerminal() const { return m_terminal; }

  // The latest status: written now, or by Deadline() when the last write was too recent.
  void Update(const Status& status, std::int64_t now);
  // Writes the latest status now if it is still waiting (completion, message boxes, the end).
  void Flush(std::int64_t now);
  // Writes what has become due.
  void Tick(std::int64_t now);
  [[nodiscard]] std::optional<std::int64_t> Deadline() const;

  // Writes text below the status line (which stays as it was). Text without a final line
  // break leaves the cursor after it, as a prompt does.
  void Print(std::string_view utf8);
  // The user ended a line typed on this terminal: the cursor is at the start of a line.
  void InputLineEnded() { m_atLineStart = true; }
  // The status line is left as it is; the next one starts on a line of its own.
  void EndStatusLine();
  // Flushes and leaves the cursor at the start of a fresh line.
  void Finish(std::int64_t now);

 private:
  void Draw(std::int64_t now);
  void UpdatePlain(const Status& status, std::int64_t now);
  void FlushPlain(std::int64_t now);
  void Write(std::string_view bytes);

  const int m_fd;
  const bool m_terminal;
  std::optional<Status> m_latest;
  bool m_atLineStart = true;
  // Terminal: the line on screen.
  std::string m_drawn;
  bool m_lineOpen = false;
  bool m_dirty = false;
  std::int64_t m_lastDraw = std::numeric_limits<std::int64_t>::min() / 2;  // long ago
  // Plain lines.
  struct PlainPending {
    Status status;
    std::int64_t due;
  };
  std::string m_plainKind;
  std::optional<PlainPending> m_plainPending;
  std::int64_t m_lastPlain = 0;
};

// `utf8` made safe to print: control characters (escape sequences included) become spaces;
// with `multiLine`, line breaks are kept, as "\n".
std::string TerminalSafe(std::string_view utf8, bool multiLine);
// The status as one terminal line, at most `columns` - 1 characters wide so that it never wraps.
std::string TerminalLine(const Status& status, int columns);
// The status as a plain output line.
std::string PlainLine(const Status& status);

}  // namespace platform::tty
