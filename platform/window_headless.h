// A window host without a screen, for tests and benchmarks: every control's state is kept and
// can be inspected; timers fire and queued calls run when the test pumps.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui_coalescer.h"
#include "platform/ui_queue.h"
#include "platform/window.h"

namespace platform {

class HeadlessHost final : public WindowHost {
 public:
  struct ControlState {
    ControlClass controlClass = ControlClass::Static;
    std::string text;
    std::vector<std::string> textHistory;  // every text set, in order
    std::uint32_t style = 0;
    bool visible = true;
    bool enabled = true;
    Rect windowRect;  // screen coordinates
    int progressLow = 0;
    int progressHigh = 100;
    int progressPos = 0;
    std::vector<int> progressHistory;  // every position set, in order
    int redraws = 0;
    int invalidations = 0;
    std::optional<Font> font;
    int image = 0;
    std::optional<std::string> tooltip;
    WindowHandler* handler = nullptr;
  };
  struct MessageBoxCall {
    std::string text;
    std::string caption;
    unsigned style;
  };
  struct Timer {
    ControlId control;
    unsigned id;
    unsigned period;
    std::int64_t due;
  };

  // How a worker's texts, redraws and progress values reach the UI thread: each one waiting
  // for it (every value lands in the histories), or latest value wins as the product's hosts
  // deliver them (the histories then hold what reached the UI thread).
  enum class Updates { EverySend, LatestValueWins };

  // The constructing thread is the UI thread. Dialog units convert at 6 x 13 pixels per 4 x 8.
  explicit HeadlessHost(Updates updates = Updates::EverySend);
  ~HeadlessHost() override;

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
  void FireDueTimers();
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
  void EndDialog(int result) override;
  void PostQuitMessage(int exitCode) override;
  bool PumpMessages() override;
  [[nodiscard]] bool IsUiThread() const override { return m_queue.IsUiThread(); }
  void SetHandler(ControlId control, WindowHandler* handler) override;
  bool HasControl(ControlId control) override;
  void SetText(ControlId control, std::string_view text) override;
  std::string GetText(ControlId control) override;
  void Show(ControlId control, bool visible) override;
  void Enable(ControlId control, bool enabled) override;
  void Redraw(ControlId control) override;
  void Invalidate(ControlId control, bool erase) override;
  std::uint32_t GetStyle(ControlId control) override;
  void SetStyle(ControlId control, std::uint32_t style) override;
  void SetProgressRange(ControlId control, int low, int high) override;
  void SetProgressPos(ControlId control, int position) override;
  void PostProgressPos(ControlId control, int position) override;
  Rect GetWindowRect(ControlId control) override;
  Rect GetClientRect(ControlId control) override;
  Point ClientToScreen(ControlId control, Point point) override;
  Point ScreenToClient(ControlId control, Point point) override;
  void SetWindowPos(ControlId control, Rect rect) override;
  std::optional<Font> GetFont(ControlId control) override;
  std::optional<Font> DefaultGuiFont() override;
  void SetFont(ControlId control, const std::optional<Font>& font, bool redraw) override;
  Size MeasureText(ControlId control, std::string_view text, const std::optional<Font>& font) override;
  void SetImage(ControlId control, int resourceId) override;
  bool HasCursor(CursorShape shape) override;
  void SetCursor(CursorShape shape) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void AddTool(ControlId control, std::string_view text, Rect client) override;
  void UpdateTipText(ControlId control, std::string_view text) override;
  void SetTimer(ControlId control, unsigned timerId, unsigned milliseconds) override;
  void KillTimer(ControlId control, unsigned timerId) override;
  Point GetMessagePos() override;
  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  int MessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  std::optional<std::string> SaveFileDialog(const SaveFileOptions& options) override;

  // Width of one character and line height of MeasureText, in pixels.
  static constexpr int kCharWidth = 6;
  static constexpr int kLineHeight = 13;

 private:
  void Deliver(std::uint64_t key, std::function<void()> apply);
  ControlState* Find(ControlId control);
  WindowHandler* HandlerOf(ControlId control);

  const Updates m_updates;
  UiQueue m_queue;
  UiCoalescer m_coalescer{m_queue};
  DialogHandler* m_dialog = nullptr;
  std::map<ControlId, ControlState> m_controls;
  std::vector<Timer> m_timers;
  std::vector<MessageBoxCall> m_messageBoxes;
  std::vector<SaveFileOptions> m_saveDialogs;
  std::optional<std::string> m_saveAnswer;
  std::optional<int> m_endResult;
  std::optional<int> m_quitCode;
  Point m_messagePos;
  CursorShape m_cursor = CursorShape::Arrow;
  int m_waitCursorDepth = 0;
  bool m_hasHandCursor = true;
  bool m_open = false;
};

}  // namespace platform
