/*
 * Keeps a dialog's controls in memory with no real window. RunModal drives the loop that serves
 * `m_queue` and fires timers. Callers can simulate input with MovePointer, Click, SetCursorOver,
 * EraseBackground and ColorsFor, and can read back every control's state through Control and
 * Timers. The WindowHost calls reach the UI thread through `m_coalescer`: Send waits and is used
 * for reads, Post does not wait, and Deliver coalesces values that are set often. Applied texts
 * and progress positions are appended to each control's history, and message boxes and save
 * dialogs are recorded instead of being shown.
 */
#include "platform/window_headless.h"

#include <algorithm>
#include <stdexcept>

#include "platform/clock.h"

namespace platform {
namespace {

// Dialog units to pixels with a 6 x 13 pixel average character.
Rect DialogUnitsToPixels(const Rect& units) {
  // Truncating integer division: 40 units across gives 60 px, and 12 units down gives 156 / 8 = 19
  // px.
  auto x = [](int du) { return du * 6 / 4; };
  auto y = [](int du) { return du * 13 / 8; };
  return {x(units.left), y(units.top), x(units.right), y(units.bottom)};
}

// Every control and the dialog start with this font, and DefaultGuiFont returns it.
const Font kGuiFont{"Sans", 13, 400, false};

// What a worker sets many times a second; only its latest value needs to reach the UI thread.
enum Property : std::uint64_t { kText, kRedraw, kRange, kPosition };
// The control id fills the bits above the low 8 and the property fills the low bits. For example,
// control 1001 with kPosition gives 1001 << 8 | 3 = 256259. The cast to uint32 first keeps a
// negative id from sign-extending into the high bits.
std::uint64_t UpdateKey(ControlId control, Property property) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(control)) << 8) | property;
}

}  // namespace

HeadlessHost::HeadlessHost(Updates updates) : m_updates(updates) {}

void HeadlessHost::Deliver(std::uint64_t key, std::function<void()> apply) {
  // Only LatestValueWins coalesces. If positions 10, 20 and 30 are delivered before the UI thread
  // serves the queue, only 30 is applied and recorded. Any other mode waits for and records each
  // value.
  if (m_updates == Updates::LatestValueWins) {
    m_coalescer.Update(key, std::move(apply));
  } else {
    m_coalescer.Send(std::move(apply));
  }
}

HeadlessHost::~HeadlessHost() { m_queue.Close(); }

// Runs directly on the calling thread, not through `m_coalescer`. `m_open` is set before
// OnInitDialog, so messages the handler posts during initialisation are not dropped.
void HeadlessHost::Open(const DialogTemplate& dialog, DialogHandler& handler) {
  m_dialog = &handler;
  m_controls.clear();
  ControlState& self = m_controls[kDialogWindow];
  self.text = dialog.caption;
  self.style = dialog.style;
  self.windowRect = DialogUnitsToPixels({0, 0, dialog.dialogUnits.cx, dialog.dialogUnits.cy});
  self.font = kGuiFont;
  for (const ControlTemplate& control : dialog.controls) {
    ControlState& state = m_controls[control.id];
    state.controlClass = control.controlClass;
    state.text = control.text;
    state.style = control.style;
    state.visible = (control.style & style::kVisible) != 0;
    state.enabled = (control.style & style::kDisabled) == 0;
    state.windowRect = DialogUnitsToPixels(control.dialogUnits);
    state.font = kGuiFont;
    state.image = control.imageResource;
  }
  m_open = true;
  handler.OnInitDialog();
}

// The `m_open` flag makes a second Close a no-op. Timers are cleared before OnDestroy so none fire
// afterwards, and the queue is closed last.
void HeadlessHost::Close() {
  if (!m_open) return;
  m_open = false;
  m_timers.clear();
  if (m_dialog) m_dialog->OnDestroy();
  m_queue.Close();
}

bool HeadlessHost::IsOpen() const { return m_open; }

// Reads the map directly, not through `m_coalescer`, and throws std::out_of_range instead of
// returning null for an unknown id.
const HeadlessHost::ControlState& HeadlessHost::Control(ControlId control) const {
  const auto found = m_controls.find(control);
  if (found == m_controls.end()) throw std::out_of_range("no control " + std::to_string(control));
  return found->second;
}

// Returns a copy, so the caller's list does not change when timers are later set or killed.
std::vector<HeadlessHost::Timer> HeadlessHost::Timers() const { return m_timers; }

HeadlessHost::ControlState* HeadlessHost::Find(ControlId control) {
  const auto found = m_controls.find(control);
  return found == m_controls.end() ? nullptr : &found->second;
}

WindowHandler* HeadlessHost::HandlerOf(ControlId control) {
  if (control == kDialogWindow) return m_dialog;
  ControlState* state = Find(control);
  return state ? state->handler : nullptr;
}

// Fires each due timer once per call, in the order of its old due time, and rearms it from now.
// With a period of 50, a due time of 200 and now at 420, the timer fires once and is next due at
// 470.
void HeadlessHost::FireDueTimers() {
  const std::int64_t now = TheClock().SteadyMilliseconds();
  std::vector<Timer> due;
  for (Timer& timer : m_timers) {
    if (timer.due <= now) {
      due.push_back(timer);
      timer.due = now + timer.period;
    }
  }
  std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
  for (const Timer& timer : due) {
    // A handler may have killed a later timer of this round.
    const bool alive = std::any_of(m_timers.begin(), m_timers.end(), [&](const Timer& t) {
      return t.control == timer.control && t.id == timer.id;
    });
    // A timer killed by an earlier handler in the same round is skipped.
    if (!alive) continue;
    if (WindowHandler* handler = HandlerOf(timer.control)) handler->OnTimer(timer.id);
  }
}

void HeadlessHost::MovePointer(ControlId control, Point screen) {
  m_messagePos = screen;
  // The point is stored for GetMessagePos, then converted to the control's client coordinates,
  // which uses GetWindowRect's Send, before the handler sees it.
  if (WindowHandler* handler = HandlerOf(control)) handler->OnMouseMove(ScreenToClient(control, screen));
}

void HeadlessHost::Click(ControlId control) {
  ControlState* state = Find(control);
  // Unknown, disabled or hidden controls ignore the click. A Button becomes the dialog's OnCommand
  // with its id. A Static reaches its own handler only with kStaticNotify set. Any other class
  // does nothing.
  if (!state || !state->enabled || !state->visible) return;
  if (state->controlClass == ControlClass::Button) {
    if (m_dialog) m_dialog->OnCommand(control);
  } else if (state->controlClass == ControlClass::Static && (state->style & style::kStaticNotify)) {
    if (state->handler) state->handler->OnClicked();
  }
}

ControlColors HeadlessHost::ColorsFor(ControlId control) {
  ControlColors colors;
  if (ControlState* state = Find(control); state && state->handler) state->handler->OnControlColors(colors);
  // The control's handler fills the colours first, then the dialog may change them. Without a
  // dialog, the control's colours are returned as they are.
  return m_dialog ? m_dialog->OnCtlColor(control, colors) : colors;
}

bool HeadlessHost::SetCursorOver(ControlId control) {
  WindowHandler* handler = HandlerOf(control);
  // Without a handler the answer is false.
  return handler && handler->OnSetCursor();
}

bool HeadlessHost::EraseBackground(ControlId control) {
  WindowHandler* handler = HandlerOf(control);
  return handler && handler->OnEraseBackground();
}

int HeadlessHost::RunModal(const DialogTemplate& dialog, DialogHandler& handler) {
  // Resetting first keeps a result left over from an earlier dialog from ending this one at once.
  // The loop ends when EndDialog's lambda has set `m_endResult`, or with -1 when PumpMessages
  // reports that the queue has quit. Close always runs before the result is returned.
  m_endResult.reset();
  Open(dialog, handler);
  while (!m_endResult) {
    if (!PumpMessages()) {
      m_endResult = -1;
      break;
    }
    if (!m_endResult) m_queue.WaitForWork(10);
  }
  Close();
  return *m_endResult;
}

void HeadlessHost::EndDialog(int result) {
  // The result is set only when the UI thread serves this lambda; RunModal checks it after each
  // PumpMessages.
  m_coalescer.Send([this, result] { m_endResult = result; });
}

void HeadlessHost::PostQuitMessage(int exitCode) {
  // The exit code is stored first, then the queue is told to quit, so the next ServeAll fails and
  // RunModal returns -1.
  m_coalescer.Send([this, exitCode] { m_quitCode = exitCode; });
  m_queue.PostQuit();
}

bool HeadlessHost::PumpMessages() {
  // Timers fire only after the queued work has been served, and never once the queue has quit.
  if (!m_queue.ServeAll()) return false;
  FireDueTimers();
  return true;
}

void HeadlessHost::SetHandler(ControlId control, WindowHandler* handler) {
  m_coalescer.Send([=, this] {
    if (ControlState* state = Find(control)) state->handler = handler;
  });
}

bool HeadlessHost::HasControl(ControlId control) {
  bool found = false;
  m_coalescer.Send([&] { found = Find(control) != nullptr; });
  return found;
}

void HeadlessHost::SetText(ControlId control, std::string_view text) {
  Deliver(UpdateKey(control, kText), [this, control, value = std::string(text)] {
    if (ControlState* state = Find(control)) {
      state->text = value;
      // Each applied text is appended, so texts replaced in coalescing never appear in the
      // history.
      state->textHistory.push_back(value);
    }
  });
}

std::string HeadlessHost::GetText(ControlId control) {
  std::string text;
  m_coalescer.Send([&] {
    if (ControlState* state = Find(control)) text = state->text;
  });
  return text;
}

void HeadlessHost::Show(ControlId control, bool visible) {
  m_coalescer.Send([=, this] {
    // Unlike SetText, Show and Enable always wait and are never coalesced; setting the same value
    // again is harmless.
    if (ControlState* state = Find(control)) state->visible = visible;
  });
}

void HeadlessHost::Enable(ControlId control, bool enabled) {
  m_coalescer.Send([=, this] {
    if (ControlState* state = Find(control)) state->enabled = enabled;
  });
}

void HeadlessHost::Redraw(ControlId control) {
  Deliver(UpdateKey(control, kRedraw), [=, this] {
    // Under LatestValueWins, several redraws pending at once count as one.
    if (ControlState* state = Find(control)) ++state->redraws;
  });
}

void HeadlessHost::Invalidate(ControlId control, bool /*erase*/) {
  m_coalescer.Send([=, this] {
    // The erase flag is ignored, and each call is counted because it always goes through Send.
    if (ControlState* state = Find(control)) ++state->invalidations;
  });
}

std::uint32_t HeadlessHost::GetStyle(ControlId control) {
  std::uint32_t style = 0;
  m_coalescer.Send([&] {
    if (ControlState* state = Find(control)) style = state->style;
  });
  return style;
}

void HeadlessHost::SetStyle(ControlId control, std::uint32_t style) {
  m_coalescer.Send([=, this] {
    if (ControlState* state = Find(control)) state->style = style;
  });
}

void HeadlessHost::SetProgressRange(ControlId control, int low, int high) {
  Deliver(UpdateKey(control, kRange), [=, this] {
    if (ControlState* state = Find(control)) {
      state->progressLow = low;
      state->progressHigh = high;
    }
  });
}

void HeadlessHost::SetProgressPos(ControlId control, int position) {
  Deliver(UpdateKey(control, kPosition), [=, this] {
    if (ControlState* state = Find(control)) {
      state->progressPos = position;
      state->progressHistory.push_back(position);
    }
  });
}

void HeadlessHost::PostProgressPos(ControlId control, int position) {
  auto apply = [=, this] {
    if (ControlState* state = Find(control)) {
      state->progressPos = position;
      state->progressHistory.push_back(position);
    }
  };
  // On the UI thread the position is applied at once. From another thread it is posted without
  // waiting and is never coalesced, so every posted position reaches the history.
  if (m_queue.IsUiThread()) {
    apply();
  } else {
    m_coalescer.Post(apply);
  }
}

Rect HeadlessHost::GetWindowRect(ControlId control) {
  Rect rect;
  m_coalescer.Send([&] {
    if (ControlState* state = Find(control)) {
      rect = state->windowRect;
      if (control != kDialogWindow) {
        // Adds the dialog's screen origin: with the dialog at (30, 40), the control rectangle {5,
        // 5, 25, 15} becomes {35, 45, 55, 55}.
        const Rect& dialog = m_controls[kDialogWindow].windowRect;
        rect = {rect.left + dialog.left, rect.top + dialog.top, rect.right + dialog.left, rect.bottom + dialog.top};
      }
    }
  });
  return rect;
}

Rect HeadlessHost::GetClientRect(ControlId control) {
  Rect rect;
  m_coalescer.Send([&] {
    if (ControlState* state = Find(control)) rect = {0, 0, state->windowRect.Width(), state->windowRect.Height()};
  });
  return rect;
}

Point HeadlessHost::ClientToScreen(ControlId control, Point point) {
  const Rect window = GetWindowRect(control);
  return {point.x + window.left, point.y + window.top};
}

Point HeadlessHost::ScreenToClient(ControlId control, Point point) {
  const Rect window = GetWindowRect(control);
  return {point.x - window.left, point.y - window.top};
}

void HeadlessHost::SetWindowPos(ControlId control, Rect rect) {
  m_coalescer.Send([=, this] {
    if (ControlState* state = Find(control)) state->windowRect = rect;
  });
}

std::optional<Font> HeadlessHost::GetFont(ControlId control) {
  std::optional<Font> font;
  m_coalescer.Send([&] {
    if (ControlState* state = Find(control)) font = state->font;
  });
  return font;
}

std::optional<Font> HeadlessHost::DefaultGuiFont() { return kGuiFont; }

void HeadlessHost::SetFont(ControlId control, const std::optional<Font>& font, bool redraw) {
  m_coalescer.Send([=, this] {
    if (ControlState* state = Find(control)) {
      state->font = font;
      if (redraw) ++state->redraws;
    }
  });
}

Size HeadlessHost::MeasureText(ControlId /*control*/, std::string_view text, const std::optional<Font>& font) {
  // Eight bytes of text are 48 px wide; the height is the font's own, or kLineHeight without a
  // font.
  return {static_cast<int>(text.size()) * kCharWidth, font ? font->height : kLineHeight};
}

void HeadlessHost::SetImage(ControlId control, int resourceId) {
  m_coalescer.Send([=, this] {
    if (ControlState* state = Find(control)) state->image = resourceId;
  });
}

// Every shape except Hand is always reported as available; Hand depends on `m_hasHandCursor`.
bool HeadlessHost::HasCursor(CursorShape shape) { return shape != CursorShape::Hand || m_hasHandCursor; }

void HeadlessHost::SetCursor(CursorShape shape) {
  m_coalescer.Send([=, this] { m_cursor = shape; });
}

void HeadlessHost::BeginWaitCursor() {
  m_coalescer.Send([this] { ++m_waitCursorDepth; });
}

void HeadlessHost::EndWaitCursor() {
  // Clamped at zero, so an extra EndWaitCursor at depth 0 leaves the depth at 0 instead of going
  // negative.
  m_coalescer.Send([this] { m_waitCursorDepth = std::max(0, m_waitCursorDepth - 1); });
}

void HeadlessHost::AddTool(ControlId control, std::string_view text, Rect /*client*/) {
  m_coalescer.Send([this, control, value = std::string(text)] {
    if (ControlState* state = Find(control)) state->tooltip = value;
  });
}

void HeadlessHost::UpdateTipText(ControlId control, std::string_view text) {
  m_coalescer.Send([this, control, value = std::string(text)] {
    // Only a tooltip that AddTool has already set is replaced; without one, the text is ignored.
    if (ControlState* state = Find(control); state && state->tooltip) state->tooltip = value;
  });
}

void HeadlessHost::SetTimer(ControlId control, unsigned timerId, unsigned milliseconds) {
  m_coalescer.Send([=, this] {
    // Removing any timer with the same control and id keeps at most one timer per pair, and its
    // first due time counts from now.
    std::erase_if(m_timers, [&](const Timer& t) { return t.control == control && t.id == timerId; });
    m_timers.push_back({control, timerId, milliseconds, TheClock().SteadyMilliseconds() + milliseconds});
  });
}

void HeadlessHost::KillTimer(ControlId control, unsigned timerId) {
  m_coalescer.Send([=, this] {
    std::erase_if(m_timers, [&](const Timer& t) { return t.control == control && t.id == timerId; });
  });
}

Point HeadlessHost::GetMessagePos() {
  Point point;
  m_coalescer.Send([&] { point = m_messagePos; });
  return point;
}

void HeadlessHost::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  m_coalescer.Post([=, this] {
    // The check runs when the lambda is served, so a message posted before Close but served after
    // it is dropped.
    if (m_dialog && m_open) m_dialog->OnMessage(message, wParam, lParam);
  });
}

int HeadlessHost::MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  int answer = 0;
  m_coalescer.Send([&, value = std::string(text), title = std::string(caption)] {
    // Every box is recorded and answered with kIdOk, whatever its style asks for.
    m_messageBoxes.push_back({value, title, style});
    answer = msgbox::kIdOk;
  });
  return answer;
}

std::optional<std::string> HeadlessHost::SaveFileDialog(const SaveFileOptions& options) {
  std::optional<std::string> answer;
  m_coalescer.Send([&] {
    m_saveDialogs.push_back(options);
    // Returns whatever `m_saveAnswer` holds at the moment the lambda is served, after recording
    // the options.
    answer = m_saveAnswer;
  });
  return answer;
}

}  // namespace platform
