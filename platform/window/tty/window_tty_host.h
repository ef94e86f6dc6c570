// The terminal front end: a window host that keeps the controls' state as StatefulHost does
// (what a terminal cannot show, such as images, cursors and tooltips, is accepted and dropped)
// and shows the dialog on a terminal.
//  - The caption once, when the dialog opens; then the status line and, while it is visible,
//    the progress bar on the output (see window_tty_output.h).
//  - Message boxes print their caption and text; an error box also the manual-download URL.
//    When the input is a terminal the box waits for Enter, serving the dialog meanwhile.
//  - Ctrl-C (SIGINT) or SIGTERM is Cancel (kIdCancel to the dialog), at any time, once: while
//    the dialog is cancelling (its Cancel button disabled) further ones are ignored. During a
//    message box or a question they first dismiss it.
//  - The input is not read until the Save button is shown. Then each line is the
//    path to save the package to: Save is clicked and the save dialog answers
//    with that path ("~" is the home folder, a folder gets the offered file name, a name
//    without an extension gets the default one, a relative path is taken from the current
//    folder). An empty line or the end of input closes (Cancel).
//    Replacing an existing file is asked about when the input is a terminal; otherwise typing
//    the path was the confirmation.
//  - Once the dialog has nothing left to do but be closed (OfferClose) the input is read as
//    well: a line or the end of input closes (Cancel).
//  - When the input is a terminal, a program the shell starts runs in its foreground (see
//    started_programs::StartProgram). Meanwhile nothing is written or read, and Cancel waits;
//    when it has ended its exit status is reported on a line and the status line drawn again.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop_host.h"
#include "platform/shell/started_programs_posix.h"
#include "platform/window/window_stateful.h"
#include "platform/window/tty/window_tty_io.h"
#include "platform/window/tty/window_tty_output.h"

namespace platform {

class TerminalHost final : public StatefulHost, private started_programs::ForegroundTerminal {
 public:
  // The constructing thread is the UI thread; from now on it owns SIGINT and SIGTERM, and a
  // terminal input is lent to the programs the shell starts (one terminal host at a time).
  // `manualDownloadUrl` is printed with error message boxes; `controls` are the dialog's
  // controls the terminal shows. The descriptors stay the caller's; -1 for none (nothing is
  // shown, or nothing read).
  TerminalHost(std::string manualDownloadUrl, const TerminalControls& controls, int outputFd = 2, int inputFd = 0);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  int RunModal(const DialogTemplate& dialog, DialogHandler& handler) override;
  void PostQuitMessage(int exitCode) override;
  bool PumpMessages() override;
  void Redraw(ControlId control) override;
  void Invalidate(ControlId control, bool erase) override;
  void SetImage(ControlId control, int resourceId) override;
  // A terminal has no pointer: no cursor shape is available, the pointer stays at 0, 0.
  bool HasCursor(CursorShape shape) override;
  void SetCursor(CursorShape shape) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void AddTool(ControlId control, std::string_view text, Rect client) override;
  void UpdateTipText(ControlId control, std::string_view text) override;
  Point GetMessagePos() override;
  // On the UI thread it shows even without a dialog (a start-up failure); from another thread
  // it is a send, so nothing shows once the dialog is gone.
  int MessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  // Answers with the path of the input line that clicked Save; nothing otherwise.
  std::optional<std::string> SaveFileDialog(const SaveFileOptions& options) override;
  void OfferClose() override;

 private:
  // The terminal lent to a started program.
  [[nodiscard]] int Fd() const override { return m_inputFd; }
  void Lend() override;
  void Returned(std::optional<int> waitStatus) override;

  // How a modal wait for an input line ended.
  enum class Answer { Line, Dismissed };

  [[nodiscard]] bool IsVisible(ControlId control);
  [[nodiscard]] bool IsCancelling();

  // The event loop's parts (UI thread).
  void WaitForEvents(bool withInput);
  [[nodiscard]] std::optional<std::int64_t> NextDeadline() const;
  void TakeSignals();
  [[nodiscard]] bool AcceptsInput();
  void ReadInput();
  void HandleInputLine(std::string line, bool truncated);
  void DeliverCancel();
  void Deliver(ControlId command);
  void ShowPromptIfDue();
  Answer ReadLineModal(std::string& line);

  // What the output shows.
  void OnControlChanged(ControlId control, ControlState& state, Change change) override;
  void StatusChanged(bool urgent);
  void VisibilityChanged(ControlId control);
  int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style);
  std::optional<std::string> AnswerSaveDialog(const SaveFileOptions& options);

  const std::string m_manualDownloadUrl;
  const TerminalControls m_terminalControls;  // what this host shows, besides the dialog's caption
  const int m_inputFd;
  const bool m_inputIsTerminal;
  tty::StatusOutput m_output;
  tty::CancelSignals m_signals;
  tty::WakePipe m_wake;
  tty::LineReader m_input;

  bool m_shown = false;  // the caption is out: the status line may be drawn

  bool m_cancelRequested = false;
  int m_delivering = 0;  // commands from the terminal running now
  bool m_inputEnded = false;
  bool m_promptShown = false;
  bool m_closeOffered = false;
  bool m_lent = false;  // a started program has the terminal
  std::optional<std::string> m_savePath;  // the line that clicked Save
};

}  // namespace platform
