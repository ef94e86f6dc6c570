/*
 * Turns a Status into the bytes written to one file descriptor. TerminalLine builds a bar-and-text
 * line cut to the terminal width, and PlainLine builds a bare line with a bracketed percent.
 * StatusOutput chooses its path once, by whether the descriptor is a terminal. On a terminal,
 * Update stores the status and marks it dirty, and Tick or Flush then calls Draw to rewrite the
 * open line in place. Otherwise UpdatePlain keeps one pending line, and FlushPlain prints it
 * through Print. m_lineOpen and m_atLineStart are shared by Draw, Print, EndStatusLine and Finish
 * to decide whether a line break must come first.
 */
#include "platform/window/tty/window_tty_output.h"

#include <algorithm>
#include <limits>

#include "platform/window/text_kind.h"
#include "platform/window/tty/window_tty_io.h"

namespace platform::tty {
namespace {

constexpr int kBarWidth = 20;
// Erases from the cursor to the end of the line, so a shorter redraw leaves no tail of the longer
// line drawn before it.
constexpr std::string_view kClearToEndOfLine = "\x1b[K";

// Clamps the position into [low, high] and scales it to 0..100, truncating; an empty or reversed
// range gives 0. Example: low 10, high 30, position 25 gives 15 * 100 / 20 = 75. The 64-bit
// subtraction keeps wide int ranges from overflowing.
int Percent(const Status& status) {
  if (status.high <= status.low) return 0;
  const std::int64_t position = std::clamp(status.position, status.low, status.high);
  return static_cast<int>((position - status.low) * 100 / (static_cast<std::int64_t>(status.high) - status.low));
}

// Cuts after `columns` characters (UTF-8 lead bytes), never inside one.
std::string FitColumns(std::string line, int columns) {
  // Continuation bytes (10xxxxxx) are skipped without counting, so the cut always falls on a lead
  // byte. Example: columns 2 and "aéb" count a, then the first byte of é, skip its second byte,
  // and cut at b, giving "aé".
  int seen = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (++seen > columns) {
      line.resize(i);
      break;
    }
  }
  return line;
}

}  // namespace

// Works byte by byte. With multiLine, CR LF and a lone CR each become one "\n". Other C0 controls
// and DEL, and two-byte C1 controls, each become one space. All other bytes pass unchanged,
// including the rest of multi-byte UTF-8.
std::string TerminalSafe(std::string_view utf8, bool multiLine) {
  std::string safe;
  safe.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == '\r' && multiLine) {
      // Drops the CR of a CR LF pair so that the LF alone makes the break; without multiLine, both
      // bytes fall to the space branch.
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
      safe += '\n';
    } else if (c == '\n' && multiLine) {
      safe += '\n';
    } else if (c < 0x20 || c == 0x7F) {
      safe += ' ';
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      safe += ' ';  // a C1 control, U+0080..U+009F
      // Skips the second byte, so the two-byte control yields a single space.
      ++i;
    } else {
      safe += static_cast<char>(c);
    }
  }
  return safe;
}

// Example: percent 42 gives filled = 42 * 20 / 100 = 8, so the line is "[########------------]
// 42% text", with the number right-aligned in three columns. A zero or negative width still leaves
// room for one character.
std::string TerminalLine(const Status& status, int columns) {
  std::string line;
  if (status.progressVisible) {
    const int percent = Percent(status);
    const int filled = percent * kBarWidth / 100;
    const std::string number = std::to_string(percent);
    line += '[';
    line.append(filled, '#').append(kBarWidth - filled, '-').append("] ");
    line.append(3 - std::min<std::size_t>(3, number.size()), ' ').append(number).append("%");
    if (!status.text.empty()) line += ' ';
  }
  line += status.text;
  return FitColumns(std::move(line), std::max(columns - 1, 1));
}

// The percent is added only when progress is shown and the position has left low, for example
// "Copying [75%]".
std::string PlainLine(const Status& status) {
  std::string line = status.text;
  if (status.progressVisible && status.position != status.low) line += " [" + std::to_string(Percent(status)) + "%]";
  return line;
}

// The terminal check is made once, here, and fixes the drawing or plain path for the object's
// lifetime.
StatusOutput::StatusOutput(int fd) : m_fd(fd), m_terminal(tty::IsTerminal(fd)) {}

// An unchanged status is ignored on both paths. On a terminal, Tick draws at once if
// kFrameMilliseconds have passed since the last draw; m_lastDraw starts far in the past, so the
// first update draws.
void StatusOutput::Update(const Status& status, std::int64_t now) {
  if (m_latest == status) return;
  if (!m_terminal) {
    UpdatePlain(status, now);
    return;
  }
  m_latest = status;
  m_dirty = true;
  Tick(now);
}

// On a terminal this draws only when a status is waiting.
void StatusOutput::Flush(std::int64_t now) {
  if (!m_terminal) {
    FlushPlain(now);
  } else if (m_dirty) {
    Draw(now);
  }
}

void StatusOutput::Tick(std::int64_t now) {
  if (const auto due = Deadline(); due && *due <= now) Flush(now);
}

// Terminal: the frame after the last draw, only while dirty. Plain: the due time of the pending
// line. A time already passed makes the next Tick write.
std::optional<std::int64_t> StatusOutput::Deadline() const {
  if (m_terminal) {
    if (!m_dirty) return std::nullopt;
    return m_lastDraw + kFrameMilliseconds;
  }
  if (!m_plainPending) return std::nullopt;
  return m_plainPending->due;
}

// Empty text changes nothing. An open status line, or a prompt left without a break, gets a
// newline first. With m_lineOpen false, the next Draw starts a fresh line.
void StatusOutput::Print(std::string_view utf8) {
  if (utf8.empty()) return;
  if (m_lineOpen || !m_atLineStart) Write("\n");
  m_lineOpen = false;
  m_drawn.clear();
  Write(utf8);
  m_atLineStart = utf8.back() == '\n';
}

void StatusOutput::EndStatusLine() {
  if (!m_lineOpen) return;
  Write("\n");
  m_lineOpen = false;
  m_drawn.clear();
  m_atLineStart = true;
}

// Waiting output is written first, so the final newline follows it.
void StatusOutput::Finish(std::int64_t now) {
  Flush(now);
  if (m_lineOpen || !m_atLineStart) Write("\n");
  m_lineOpen = false;
  m_drawn.clear();
  m_atLineStart = true;
}

void StatusOutput::Draw(std::int64_t now) {
  // The flag and the time are reset before the comparison, so an unchanged line still counts as a
  // frame. The width is read on each draw, so a resize takes effect.
  m_dirty = false;
  m_lastDraw = now;
  std::string line = TerminalLine(*m_latest, TerminalColumns(m_fd));
  if (m_lineOpen && line == m_drawn) return;
  // "\r" goes back to column 0, either to overwrite the open line or at a fresh line start; after
  // a prompt left mid-line, "\n" first moves below it.
  std::string bytes = m_lineOpen || m_atLineStart ? "\r" : "\n\r";
  bytes += line;
  bytes += kClearToEndOfLine;
  Write(bytes);
  m_drawn = std::move(line);
  m_lineOpen = true;
  m_atLineStart = false;
}

// A new text waits for the end of the change that brought it (the dialog may hide the bar
// next); a transfer update also for a second after the last one printed.
void StatusOutput::UpdatePlain(const Status& status, std::int64_t now) {
  // With the text unchanged, only a pending line takes the new numbers; if nothing is pending, the
  // change is not printed.
  const bool sameText = m_latest && m_latest->text == status.text;
  m_latest = status;
  if (sameText) {
    if (m_plainPending) m_plainPending->status = status;
    return;
  }
  // An empty text prints what is pending and forgets the kind, so the next text starts a new
  // pending line.
  if (status.text.empty()) {
    FlushPlain(now);
    m_plainKind.clear();
    return;
  }
  std::string kind = TextKind(status.text);
  if (kind != m_plainKind) {
    // A new kind: the previous pending line is printed first, and the new one is due at once.
    FlushPlain(now);
    m_plainKind = std::move(kind);
    m_plainPending = PlainPending{status, now};
  } else if (m_plainPending) {
    m_plainPending->status = status;
    // Same kind, still pending: the line carries the new numbers, and Tick prints it if it is
    // already due.
    Tick(now);
  } else {
    // Same kind, nothing pending: due one repeat period after the last plain print, or now.
    // Example: a print at 5000 and an update at 5300 give a due time of 6000.
    m_plainPending = PlainPending{status, std::max(now, m_lastPlain + kPlainRepeatMilliseconds)};
  }
}

void StatusOutput::FlushPlain(std::int64_t now) {
  if (!m_plainPending) return;
  const std::string line = PlainLine(m_plainPending->status);
  m_plainPending.reset();
  Print(line + "\n");
  // This time paces the next line of the same kind.
  m_lastPlain = now;
}

void StatusOutput::Write(std::string_view bytes) { WriteAll(m_fd, bytes); }

}  // namespace platform::tty
