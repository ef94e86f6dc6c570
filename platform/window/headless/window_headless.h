// A window host without a screen, for tests and benchmarks: every control's state is kept and
// can be inspected; timers fire and queued calls run when the test pumps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/window/window_stateful.h"

namespace platform {

class HeadlessHost final : public StatefulHost {
 public:
  struct MessageBoxCall {
    std::string text;
    std::string caption;
    unsigned style;
  };

  // EverySend: every value lands in the histories. LatestValueWins, as the product's hosts
  // deliver a worker's updates: the histories hold what reached the UI thread.
  explicit HeadlessHost(Updates updates = Updates::EverySend);

  // Builds the controls and calls OnInitDialog, without running a loop: the test drives.
  void Open(const DialogTemplate& dialog, DialogHandler& handler);
  // Destroys the dialog: OnDestroy, then later sends return at once.
  void Close();
  [[nodiscard]] bool IsOpen() const;

  // Inspection (UI thread).
  [[nodiscard]] const ControlState& Control(ControlId control) const;
  [[nodiscard]] const std::vector<MessageBoxCall>& MessageBoxes() const { return m_messageBoxes; }
  [[nodiscard]] const std::vector<SaveFileOptions>& SaveDialogs() const { return m_saveDialogs; }
  [[nodiscard]] std::vector<Timer> Timers() const;
  [[nodiscard]] std::optional<int> EndResult() const { return m_endResult; }
  [[nodiscard]] std::optional<int> QuitCode() const { return m_quitCode; }
  [[nodiscard]] CursorShape CurrentCursor() const { return m_cursor; }
  [[nodiscard]] int WaitCursorDepth() const { return m_waitCursorDepth; }

  // Driving (UI thread).
  // Answers of the next modal dialogs; unset: message boxes answer OK, save dialogs dismiss.
  void SetSaveDialogAnswer(std::optional<std::string> path) { m_saveAnswer = std::move(path); }
  void SetHasHandCursor(bool available) { m_hasHandCursor = available; }
  // Runs the timers that are due by TheClock(), each once, in order of their due time.
  using StatefulHost::FireDueTimers;
  // The pointer moves to a screen position over `control`.
  void MovePointer(ControlId control, Point screen);
  void SetMessagePos(Point screen) { m_messagePos = screen; }
  // A click: buttons report OnCommand to the dialog; statics with the notify style OnClicked.
  void Click(ControlId control);
  // The colours a control would be painted with.
  ControlColors ColorsFor(ControlId control);
  bool SetCursorOver(ControlId control);
  bool EraseBackground(ControlId control);

  // WindowHost
  int RunModal(const DialogTemplate& dialog, DialogHandler& handler) override;
  void PostQuitMessage(int exitCode) override;
  bool PumpMessages() override;
  void Redraw(ControlId control) override;
  void Invalidate(ControlId control, bool erase) override;
  void SetImage(ControlId control, int resourceId) override;
  bool HasCursor(CursorShape shape) override;
  void SetCursor(CursorShape shape) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void AddTool(ControlId control, std::string_view text, Rect client) override;
  void UpdateTipText(ControlId control, std::string_view text) override;
  Point GetMessagePos() override;
  int MessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  std::optional<std::string> SaveFileDialog(const SaveFileOptions& options) override;

 private:
  // Keeps the histories and counters the tests inspect.
  void OnControlChanged(ControlId control, ControlState& state, Change change) override;

  std::vector<MessageBoxCall> m_messageBoxes;
  std::vector<SaveFileOptions> m_saveDialogs;
  std::optional<std::string> m_saveAnswer;
  std::optional<int> m_quitCode;
  Point m_messagePos;
  CursorShape m_cursor = CursorShape::Arrow;
  int m_waitCursorDepth = 0;
  bool m_hasHandCursor = true;
};

}  // namespace platform
