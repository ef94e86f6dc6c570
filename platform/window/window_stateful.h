// What the headless and the terminal hosts share: each control's state kept in memory, built
// from the dialog template with dialog units at 6 x 13 pixels per 4 x 8 and a nominal font,
// window timers fired from the host's loop, and the WindowHost calls that only read or change
// that state, reaching the UI thread through the UI queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/ui_channel.h"
#include "platform/window.h"

namespace platform {

class StatefulHost : public WindowHost {
 public:
  struct ControlState {
    ControlClass controlClass = ControlClass::Static;
    std::string text;
    std::uint32_t style = 0;
    bool visible = true;
    bool enabled = true;
    Rect windowRect;  // the dialog's: screen coordinates; a control's: the dialog's client coordinates
    int progressLow = 0;
    int progressHigh = 100;
    int progressPos = 0;
    std::optional<Font> font;
    int image = 0;
    std::optional<std::string> tooltip;
    WindowHandler* handler = nullptr;
    // Recorded by the headless host only.
    std::vector<std::string> textHistory;  // every text set, in order
    std::vector<int> progressHistory;      // every position set, in order
    int redraws = 0;
    int invalidations = 0;
  };
  struct Timer {
    ControlId control;
    unsigned id;
    unsigned period;
    std::int64_t due;
  };

  // How a worker's texts, redraws and progress values reach the UI thread: each one waiting
  // for it, or latest value wins (a later value replaces one the UI thread has not taken yet),
  // or the same except that a text replaces only a text of its kind (see TextKind), so that
  // every other text is seen.
  enum class Updates { EverySend, LatestValueWins, LatestOfEachKind };

  // Width of one character and line height of MeasureText, in pixels.
  static constexpr int kCharWidth = 6;
  static constexpr int kLineHeight = 13;

  StatefulHost(const StatefulHost&) = delete;
  StatefulHost& operator=(const StatefulHost&) = delete;

  void EndDialog(int result) override;
  [[nodiscard]] bool IsUiThread() const override { return m_ui.IsUiThread(); }
  void SetHandler(ControlId control, WindowHandler* handler) override;
  bool HasControl(ControlId control) override;
  void SetText(ControlId control, std::string_view text) override;
  std::string GetText(ControlId control) override;
  void Show(ControlId control, bool visible) override;
  void Enable(ControlId control, bool enabled) override;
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
  void SetTimer(ControlId control, unsigned timerId, unsigned milliseconds) override;
  void KillTimer(ControlId control, unsigned timerId) override;
  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

 protected:
  // What changed in a control's state; a SetFont that asks for it is a Redraw.
  enum class Change : std::uint8_t { Text, Visibility, Enabled, ProgressRange, ProgressPos, Redraw };

  // The constructing thread is the UI thread.
  explicit StatefulHost(Updates updates) : m_updates(updates) {}
  ~StatefulHost() override;

  // On the UI thread, after the change is in `state` (Show and Enable: only when they change it).
  virtual void OnControlChanged(ControlId /*control*/, ControlState& /*state*/, Change /*change*/) {}

  // Replaces the controls with the dialog's; the dialog itself is kDialogWindow.
  void BuildControls(const DialogTemplate& dialog);
  ControlState* Find(ControlId control);
  WindowHandler* HandlerOf(ControlId control);
  // A change of `control` through the UI queue, as `m_updates` says.
  void DeliverChange(ControlId control, Change change, std::function<void()> apply);
  // The same for a change that `value` describes in full (see UiCoalescer::Update).
  template <typename Apply>
  void DeliverChange(ControlId control, Change change, std::uint64_t value, Apply&& apply) {
    if (m_updates != Updates::EverySend) {
      m_ui.Update(control, static_cast<int>(change), value, std::forward<Apply>(apply));
    } else {
      m_ui.Send(std::forward<Apply>(apply));
    }
  }

  // Runs the timers that are due by TheClock(), each once, in order of their due time.
  void FireDueTimers();
  [[nodiscard]] std::optional<std::int64_t> NextTimerDue() const;

  UiChannel m_ui;
  std::map<ControlId, ControlState> m_controls;
  std::vector<Timer> m_timers;
  std::optional<int> m_endResult;

 private:
  void ApplyProgressPos(ControlId control, int position);

  const Updates m_updates;
};

}  // namespace platform
