/*
 * A dialog host with no real windows keeps each control's state in memory; callers drive it
 * through Click and MovePointer and read it back through Control and Timers. Open builds the
 * controls and marks the host open before OnInitDialog runs. RunModal then serves the queue and
 * fires due timers until an end result exists, and Close clears the timers, calls OnDestroy and
 * closes the queue. Changes made from other code pass through m_ui.Send and are recorded as
 * counters and histories. Message boxes and save dialogs are only logged and answered.
 */
#include "platform/window/headless/window_headless.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

HeadlessHost::HeadlessHost(Updates updates) : StatefulHost(updates) {}

// The handler is set and the controls are built before the host counts as open. OnInitDialog runs
// last, so it sees both.
void HeadlessHost::Open(const DialogTemplate& dialog, DialogHandler& handler) {
  m_ui.SetDialog(&handler);
  BuildControls(dialog);
  m_ui.SetOpen(true);
  handler.OnInitDialog();
}

// A second Close returns early. Timers are cleared before OnDestroy, and the queue is closed last.
void HeadlessHost::Close() {
  if (!m_ui.IsOpen()) return;
  m_ui.SetOpen(false);
  m_timers.clear();
  if (m_ui.Dialog()) m_ui.Dialog()->OnDestroy();
  m_ui.Queue().Close();
}

bool HeadlessHost::IsOpen() const { return m_ui.IsOpen(); }

// An unknown id throws std::out_of_range instead of returning null the way Find does.
const StatefulHost::ControlState& HeadlessHost::Control(ControlId control) const {
  const auto found = m_controls.find(control);
  if (found == m_controls.end()) throw std::out_of_range("no control " + std::to_string(control));
  return found->second;
}

std::vector<StatefulHost::Timer> HeadlessHost::Timers() const { return m_timers; }

// The screen point is stored for GetMessagePos, and the handler receives it converted to the
// control's own coordinates.
void HeadlessHost::MovePointer(ControlId control, Point screen) {
  m_messagePos = screen;
  if (WindowHandler* handler = HandlerOf(control)) handler->OnMouseMove(ScreenToClient(control, screen));
}

// Unknown, disabled or hidden controls ignore clicks. Buttons go to the dialog's OnCommand, while
// static controls get OnClicked only when kStaticNotify is set.
void HeadlessHost::Click(ControlId control) {
  ControlState* state = Find(control);
  if (!state || !state->enabled || !state->visible) return;
  if (state->controlClass == ControlClass::Button) {
    if (m_ui.Dialog()) m_ui.Dialog()->OnCommand(control);
  } else if (state->controlClass == ControlClass::Static && (state->style & style::kStaticNotify)) {
    if (state->handler) state->handler->OnClicked();
  }
}

// The control's handler fills in the colors first, and then the dialog may replace them through
// OnCtlColor.
ControlColors HeadlessHost::ColorsFor(ControlId control) {
  ControlColors colors;
  if (ControlState* state = Find(control); state && state->handler) state->handler->OnControlColors(colors);
  return m_ui.Dialog() ? m_ui.Dialog()->OnCtlColor(control, colors) : colors;
}

bool HeadlessHost::SetCursorOver(ControlId control) {
  WindowHandler* handler = HandlerOf(control);
  return handler && handler->OnSetCursor();
}

bool HeadlessHost::EraseBackground(ControlId control) {
  WindowHandler* handler = HandlerOf(control);
  return handler && handler->OnEraseBackground();
}

// The loop stops with -1 when PumpMessages reports that the queue has stopped. Between rounds it
// waits for work with a timeout of 10. Close always runs before the result is returned.
int HeadlessHost::RunModal(const DialogTemplate& dialog, DialogHandler& handler) {
  m_endResult.reset();
  Open(dialog, handler);
  while (!m_endResult) {
    if (!PumpMessages()) {
      m_endResult = -1;
      break;
    }
    if (!m_endResult) m_ui.Queue().WaitForWork(10);
  }
  Close();
  return *m_endResult;
}

void HeadlessHost::PostQuitMessage(int exitCode) {
  // The quit code is stored on the UI thread before the quit is posted.
  m_ui.Send([this, exitCode] { m_quitCode = exitCode; });
  m_ui.PostQuit();
}

// Timers are fired only after the queued work has been served; false means the queue stopped
// serving.
bool HeadlessHost::PumpMessages() {
  if (!m_ui.Queue().ServeAll()) return false;
  FireDueTimers();
  return true;
}

void HeadlessHost::Redraw(ControlId control) {
  DeliverChange(control, Change::Redraw, 0, [=, this] {
    if (ControlState* state = Find(control)) ++state->redraws;
  });
}

void HeadlessHost::Invalidate(ControlId control, bool /*erase*/) {
  m_ui.Send([=, this] {
    if (ControlState* state = Find(control)) ++state->invalidations;
  });
}

// Every text change and progress position is appended in order, so each history keeps the full
// sequence of values.
void HeadlessHost::OnControlChanged(ControlId /*control*/, ControlState& state, Change change) {
  switch (change) {
    case Change::Text:
      state.textHistory.push_back(state.text);
      break;
    case Change::ProgressPos:
      state.progressHistory.push_back(state.progressPos);
      break;
    case Change::Redraw:
      ++state.redraws;
      break;
    case Change::Visibility:
    case Change::Enabled:
    case Change::ProgressRange:
      break;
  }
}

void HeadlessHost::SetImage(ControlId control, int resourceId) {
  m_ui.Send([=, this] {
    if (ControlState* state = Find(control)) state->image = resourceId;
  });
}

// Every shape other than Hand counts as available. Hand depends on m_hasHandCursor.
bool HeadlessHost::HasCursor(CursorShape shape) { return shape != CursorShape::Hand || m_hasHandCursor; }

void HeadlessHost::SetCursor(CursorShape shape) {
  m_ui.Send([=, this] { m_cursor = shape; });
}

void HeadlessHost::BeginWaitCursor() {
  m_ui.Send([this] { ++m_waitCursorDepth; });
}

void HeadlessHost::EndWaitCursor() {
  // The depth never goes below zero; for example, an End without a matching Begin leaves it at 0.
  m_ui.Send([this] { m_waitCursorDepth = std::max(0, m_waitCursorDepth - 1); });
}

void HeadlessHost::AddTool(ControlId control, std::string_view text, Rect /*client*/) {
  m_ui.Send([this, control, value = std::string(text)] {
    if (ControlState* state = Find(control)) state->tooltip = value;
  });
}

// Only a tooltip that AddTool already set is replaced.
void HeadlessHost::UpdateTipText(ControlId control, std::string_view text) {
  m_ui.Send([this, control, value = std::string(text)] {
    if (ControlState* state = Find(control); state && state->tooltip) state->tooltip = value;
  });
}

Point HeadlessHost::GetMessagePos() {
  Point point;
  m_ui.Send([&] { point = m_messagePos; });
  return point;
}

// The box is logged and always answered with OK.
int HeadlessHost::MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  int answer = 0;
  m_ui.Send([&, value = std::string(text), title = std::string(caption)] {
    m_messageBoxes.push_back({value, title, style});
    answer = msgbox::kIdOk;
  });
  return answer;
}

// The options are logged and the preset m_saveAnswer is returned; nullopt stands for a cancelled
// dialog.
std::optional<std::string> HeadlessHost::SaveFileDialog(const SaveFileOptions& options) {
  std::optional<std::string> answer;
  m_ui.Send([&] {
    m_saveDialogs.push_back(options);
    answer = m_saveAnswer;
  });
  return answer;
}

}  // namespace platform
