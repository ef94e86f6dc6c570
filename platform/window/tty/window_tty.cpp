#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/window/tty/window_tty_host.h"

namespace platform {
namespace {

std::int64_t Now() { return TheClock().SteadyMilliseconds(); }

// Counts the commands from the terminal that are running, on every way out.
class DeliveryScope {
 public:
  explicit DeliveryScope(int& depth) : m_depth(depth) { ++m_depth; }
  ~DeliveryScope() { --m_depth; }
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;

 private:
  int& m_depth;
};

}  // namespace

TerminalHost::TerminalHost(std::string manualDownloadUrl, const TerminalControls& controls, int outputFd,
                           int inputFd)
    : StatefulHost(Updates::LatestOfEachKind),
      m_manualDownloadUrl(std::move(manualDownloadUrl)),
      m_terminalControls(controls),
      m_inputFd(inputFd),
      m_inputIsTerminal(tty::IsTerminal(inputFd)),
      m_output(outputFd) {
  // Woken at once also for a frame: WaitForEvents then waits until the frame is due.
  m_ui.Queue().SetWakeUp([this](std::chrono::milliseconds /*delay*/) { m_wake.Notify(); });
  if (m_inputIsTerminal) started_programs::SetForegroundTerminal(this);
}

// The queue outlives the wake pipe its wake-up writes to. Closed first, so that a program
// starting now finds the terminal's lending returning at once.
TerminalHost::~TerminalHost() {
  m_ui.Queue().Close();
  if (m_inputIsTerminal) started_programs::SetForegroundTerminal(nullptr);
  m_ui.Queue().SetWakeUp(nullptr);
}

int TerminalHost::RunModal(const DialogTemplate& dialog, DialogHandler& handler) {
  m_ui.SetDialog(&handler);
  BuildControls(dialog);
  m_timers.clear();
  m_endResult.reset();
  m_inputEnded = false;
  m_promptShown = false;
  m_closeOffered = false;
  m_ui.SetOpen(true);
  handler.OnInitDialog();
  // After OnInitDialog, which completes the caption, as a window would first appear then.
  m_output.Print(tty::TerminalSafe(WindowTextToUtf8(m_controls[kDialogWindow].text), false) + "\n");
  m_shown = true;
  StatusChanged(true);
  while (!m_endResult) {
    if (!PumpMessages()) {
      m_endResult = -1;
      break;
    }
    if (!m_endResult) WaitForEvents(AcceptsInput());
  }
  m_ui.SetOpen(false);
  m_timers.clear();
  handler.OnDestroy();
  m_ui.Queue().Close();
  m_output.Finish(Now());
  m_shown = false;
  return *m_endResult;
}

void TerminalHost::PostQuitMessage(int /*exitCode*/) { m_ui.PostQuit(); }

bool TerminalHost::PumpMessages() {
  TakeSignals();
  m_wake.Drain();
  if (!m_ui.Queue().ServeAll()) return false;
  FireDueTimers();
  ReadInput();
  DeliverCancel();
  m_output.Tick(Now());
  ShowPromptIfDue();
  return true;
}

std::optional<std::int64_t> TerminalHost::NextDeadline() const {
  const std::optional<std::int64_t> output = m_output.Deadline();
  const std::optional<std::int64_t> timer = NextTimerDue();
  if (output && timer) return std::min(*output, *timer);
  return output ? output : timer;
}

void TerminalHost::WaitForEvents(bool withInput) {
  pollfd fds[] = {
      {m_wake.ReadFd(), POLLIN, 0},
      {tty::CancelSignals::ReadFd(), POLLIN, 0},
      {m_inputFd, POLLIN, 0},
  };
  int timeout = -1;
  if (const auto deadline = NextDeadline()) {
    timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - Now(), 0, INT_MAX));
  }
  // The worker's updates wait for their frame, which runs on the steady clock whatever
  // clock the dialog's timers use.
  if (const auto frame = m_ui.Queue().UntilPendingFrame()) {
    const int frameTimeout = static_cast<int>(std::min<std::int64_t>(frame->count(), INT_MAX));
    timeout = timeout < 0 ? frameTimeout : std::min(timeout, frameTimeout);
  }
  // An interruption is a wake-up like any other: the caller looks at everything again.
  ::poll(fds, withInput ? 3 : 2, timeout);
}

void TerminalHost::TakeSignals() {
  if (m_signals.Take()) m_cancelRequested = true;
}

bool TerminalHost::AcceptsInput() {
  return m_ui.IsOpen() && !m_endResult && !m_inputEnded && m_delivering == 0 && !m_lent && IsVisible(kDialogWindow) &&
         (IsVisible(m_terminalControls.saveButton) || m_closeOffered) && !IsCancelling();
}

void TerminalHost::OfferClose() {
  m_closeOffered = true;
  m_wake.Notify();
}

// One line at most per call, so that whatever the line caused (a quit after saving) is served
// before another line is taken from the input.
void TerminalHost::ReadInput() {
  if (!AcceptsInput()) return;
  std::string line;
  switch (m_input.Read(m_inputFd, line)) {
    case tty::LineReader::Result::Waiting:
      return;
    case tty::LineReader::Result::Ended:
      m_inputEnded = true;
      m_cancelRequested = true;
      return;
    case tty::LineReader::Result::Line:
      if (m_inputIsTerminal && m_output.IsTerminal()) m_output.InputLineEnded();
      HandleInputLine(std::move(line), m_input.Truncated());
      return;
  }
}

void TerminalHost::HandleInputLine(std::string line, bool truncated) {
  m_promptShown = false;
  // Without Save every line closes: there is nothing else it could mean.
  if (!IsVisible(m_terminalControls.saveButton)) {
    m_cancelRequested = true;
    return;
  }
  if (truncated) {
    m_output.Print("That path is too long.\n");
    return;
  }
  if (line.find_first_not_of(" \t") == std::string::npos) {
    m_cancelRequested = true;
    return;
  }
  ControlState* save = Find(m_terminalControls.saveButton);
  if (!save || !save->enabled) return;
  m_savePath = std::move(line);
  Deliver(m_terminalControls.saveButton);
  m_savePath.reset();
}

// Cancel waits while another command from the terminal runs (a question it asked was dismissed
// by the same Ctrl-C) or a started program has the terminal, and is dropped when the dialog is
// cancelling already.
void TerminalHost::DeliverCancel() {
  if (!m_cancelRequested || m_delivering > 0 || m_lent) return;
  m_cancelRequested = false;
  if (!m_ui.IsOpen() || m_endResult || IsCancelling()) return;
  Deliver(kIdCancel);
}

void TerminalHost::Deliver(ControlId command) {
  if (!m_ui.Dialog() || !m_ui.IsOpen()) return;
  const DeliveryScope scope(m_delivering);
  m_ui.Dialog()->OnCommand(command);
}

void TerminalHost::ShowPromptIfDue() {
  if (m_promptShown || !m_inputIsTerminal || !AcceptsInput()) return;
  m_output.Flush(Now());
  m_output.Print(IsVisible(m_terminalControls.saveButton) ? "Path to save the setup package to (empty line: close): "
                                                           : "Press Enter or Ctrl-D to close: ");
  m_promptShown = true;
}

// A nested loop, as a modal window runs one: the dialog is served meanwhile, but receives no
// commands. A quit ends it and is posted again for the loop outside.
TerminalHost::Answer TerminalHost::ReadLineModal(std::string& line) {
  for (;;) {
    if (m_signals.Take()) {
      m_cancelRequested = true;
      return Answer::Dismissed;
    }
    m_wake.Drain();
    if (!m_ui.Queue().ServeAll()) {
      m_ui.PostQuit();
      return Answer::Dismissed;
    }
    FireDueTimers();
    m_output.Tick(Now());
    switch (m_input.Read(m_inputFd, line)) {
      case tty::LineReader::Result::Line:
        if (m_output.IsTerminal()) m_output.InputLineEnded();
        return Answer::Line;
      case tty::LineReader::Result::Ended:
        return Answer::Dismissed;
      case tty::LineReader::Result::Waiting:
        break;
    }
    WaitForEvents(true);
  }
}

void TerminalHost::StatusChanged(bool urgent) {
  if (!m_shown || m_lent || !IsVisible(kDialogWindow)) return;
  tty::Status status;
  if (const ControlState* text = Find(m_terminalControls.statusLine))
    status.text = tty::TerminalSafe(WindowTextToUtf8(text->text), false);
  if (const ControlState* bar = Find(m_terminalControls.progressBar)) {
    status.progressVisible = bar->visible;
    status.low = bar->progressLow;
    status.high = bar->progressHigh;
    status.position = bar->progressPos;
  }
  const std::int64_t now = Now();
  m_output.Update(status, now);
  if (urgent) m_output.Flush(now);
}

void TerminalHost::VisibilityChanged(ControlId control) {
  if (control == kDialogWindow && !IsVisible(kDialogWindow)) {
    m_output.Flush(Now());
    m_output.EndStatusLine();
    return;
  }
  StatusChanged(true);
}

}  // namespace platform
