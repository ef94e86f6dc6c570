// The terminal host's controls: what the dialog reads back is kept as the headless host keeps
// it, with nominal geometry and fonts; changes to what the terminal shows reach its output.
#include <algorithm>

#include "platform/clock.h"
#include "platform/window_tty_host.h"

namespace platform {
namespace {

// Dialog units to pixels with a 6 x 13 pixel average character, as the headless host.
Rect DialogUnitsToPixels(const Rect& units) {
  // Integer division truncates, so a 10 x 14 unit offset becomes 15 x 22 pixels (14 * 13 / 8 is
  // 22.75).
  auto x = [](int du) { return du * 6 / 4; };
  auto y = [](int du) { return du * 13 / 8; };
  return {x(units.left), y(units.top), x(units.right), y(units.bottom)};
}

// BuildControls gives this font to the dialog and to each control, and DefaultGuiFont returns it,
// so GetFont reads it back until SetFont replaces it.
const Font kNominalFont{"Sans", 13, 400, false};
// MeasureText's width per byte, and its height when no font is given; for example, "Cancel"
// measures 36 x 13.
constexpr int kCharWidth = 6;
constexpr int kLineHeight = 13;

}  // namespace

// Starts over for each dialog, dropping the old controls and timers. The dialog is kept under
// kDialogWindow at the origin, and each control's rect stays relative to it. Visibility comes from
// the kVisible bit and enabled from the absence of kDisabled. A repeated id reuses one entry, so
// the later template's fields win.
void TerminalHost::BuildControls(const DialogTemplate& dialog) {
  m_controls.clear();
  m_timers.clear();
  ControlState& self = m_controls[kDialogWindow];
  self.text = dialog.caption;
  self.style = dialog.style;
  self.windowRect = DialogUnitsToPixels({0, 0, dialog.dialogUnits.cx, dialog.dialogUnits.cy});
  self.font = kNominalFont;
  for (const ControlTemplate& control : dialog.controls) {
    ControlState& state = m_controls[control.id];
    state.text = control.text;
    state.style = control.style;
    state.visible = (control.style & style::kVisible) != 0;
    state.enabled = (control.style & style::kDisabled) == 0;
    state.windowRect = DialogUnitsToPixels(control.dialogUnits);
    state.font = kNominalFont;
  }
}

// An unknown id gives nullptr, which every accessor here turns into doing nothing or returning its
// default value.
TerminalHost::ControlState* TerminalHost::Find(ControlId control) {
  const auto found = m_controls.find(control);
  return found == m_controls.end() ? nullptr : &found->second;
}

WindowHandler* TerminalHost::HandlerOf(ControlId control) {
  // The dialog window answers with the dialog's own handler, not with one set through SetHandler.
  if (control == kDialogWindow) return m_dialog;
  ControlState* state = Find(control);
  return state ? state->handler : nullptr;
}

bool TerminalHost::IsVisible(ControlId control) {
  // An unknown control counts as hidden.
  const ControlState* state = Find(control);
  return state && state->visible;
}

// The dialog disables its Cancel button while it cancels.
bool TerminalHost::IsCancelling() {
  // Without a Cancel control this is never true.
  const ControlState* cancel = Find(kIdCancel);
  return cancel && !cancel->enabled;
}

void TerminalHost::SetHandler(ControlId control, WindowHandler* handler) {
  // Each change runs on the UI thread through the queue, and captures are by value so the call
  // holds its own arguments.
  m_queue.Send([=, this] {
    if (ControlState* state = Find(control)) state->handler = handler;
  });
}

bool TerminalHost::HasControl(ControlId control) {
  bool found = false;
  // The readers write into locals captured by reference and read them after Send returns, so they
  // rely on Send having run the call by then.
  m_queue.Send([&] { found = Find(control) != nullptr; });
  return found;
}

void TerminalHost::SetText(ControlId control, std::string_view text) {
  // The text is copied into the call. Only the status line's text reaches the output; other
  // controls only store theirs.
  m_queue.Send([this, control, value = std::string(text)] {
    ControlState* state = Find(control);
    if (!state) return;
    state->text = value;
    if (control == kStatusLine) StatusChanged(false);
  });
}

std::string TerminalHost::GetText(ControlId control) {
  std::string text;
  m_queue.Send([&] {
    if (ControlState* state = Find(control)) text = state->text;
  });
  return text;
}

void TerminalHost::Show(ControlId control, bool visible) {
  m_queue.Send([=, this] {
    ControlState* state = Find(control);
    // An unchanged visibility returns early, so VisibilityChanged sees only real changes.
    if (!state || state->visible == visible) return;
    state->visible = visible;
    VisibilityChanged(control);
  });
}

void TerminalHost::Enable(ControlId control, bool enabled) {
  m_queue.Send([=, this] {
    ControlState* state = Find(control);
    // A real enable change of any control reaches StatusChanged, with true where the text and
    // progress setters pass false; IsCancelling reads the Cancel button's enabled state.
    if (!state || state->enabled == enabled) return;
    state->enabled = enabled;
    StatusChanged(true);
  });
}

// The output follows every change of the status line and the progress bar by itself.
void TerminalHost::Redraw(ControlId /*control*/) {}

void TerminalHost::Invalidate(ControlId /*control*/, bool /*erase*/) {}

std::uint32_t TerminalHost::GetStyle(ControlId control) {
  std::uint32_t style = 0;
  m_queue.Send([&] {
    if (ControlState* state = Find(control)) style = state->style;
  });
  return style;
}

void TerminalHost::SetStyle(ControlId control, std::uint32_t style) {
  m_queue.Send([=, this] {
    if (ControlState* state = Find(control)) state->style = style;
  });
}

void TerminalHost::SetProgressRange(ControlId control, int low, int high) {
  // The range is stored as given, with no check that low is below high; only the progress bar's
  // changes reach the output.
  m_queue.Send([=, this] {
    if (ControlState* state = Find(control)) {
      state->progressLow = low;
      state->progressHigh = high;
      if (control == kProgressBar) StatusChanged(false);
    }
  });
}

void TerminalHost::SetProgressPos(ControlId control, int position) {
  m_queue.Send([=, this] {
    if (ControlState* state = Find(control)) {
      state->progressPos = position;
      if (control == kProgressBar) StatusChanged(false);
    }
  });
}

void TerminalHost::PostProgressPos(ControlId control, int position) {
  auto apply = [=, this] {
    if (ControlState* state = Find(control)) {
      state->progressPos = position;
      if (control == kProgressBar) StatusChanged(false);
    }
  };
  // On the UI thread the position applies at once; from another thread it is posted, and the
  // caller does not wait for it.
  if (m_queue.IsUiThread()) {
    apply();
  } else {
    m_queue.Post(apply);
  }
}

Rect TerminalHost::GetWindowRect(ControlId control) {
  Rect rect;
  m_queue.Send([&] {
    if (ControlState* state = Find(control)) {
      rect = state->windowRect;
      // Control rects are kept relative to the dialog, and adding its top-left gives screen
      // coordinates. Example: a dialog at (100, 50) and a control at (15, 22, 75, 40) give (115,
      // 72, 175, 90).
      if (control != kDialogWindow) {
        const Rect& dialog = m_controls[kDialogWindow].windowRect;
        rect = {rect.left + dialog.left, rect.top + dialog.top, rect.right + dialog.left, rect.bottom + dialog.top};
      }
    }
  });
  return rect;
}

Rect TerminalHost::GetClientRect(ControlId control) {
  Rect rect;
  m_queue.Send([&] {
    if (ControlState* state = Find(control)) rect = {0, 0, state->windowRect.Width(), state->windowRect.Height()};
  });
  return rect;
}

Point TerminalHost::ClientToScreen(ControlId control, Point point) {
  // Example: with the control's window at left 115 and top 72, the client point (5, 3) becomes
  // (120, 75); ScreenToClient undoes this.
  const Rect window = GetWindowRect(control);
  return {point.x + window.left, point.y + window.top};
}

Point TerminalHost::ScreenToClient(ControlId control, Point point) {
  const Rect window = GetWindowRect(control);
  return {point.x - window.left, point.y - window.top};
}

void TerminalHost::SetWindowPos(ControlId control, Rect rect) {
  m_queue.Send([=, this] {
    // Stored as given. For a control the rect is taken as relative to the dialog, so moving the
    // dialog itself shifts every control's screen rect.
    if (ControlState* state = Find(control)) state->windowRect = rect;
  });
}

std::optional<Font> TerminalHost::GetFont(ControlId control) {
  std::optional<Font> font;
  m_queue.Send([&] {
    if (ControlState* state = Find(control)) font = state->font;
  });
  return font;
}

std::optional<Font> TerminalHost::DefaultGuiFont() { return kNominalFont; }

void TerminalHost::SetFont(ControlId control, const std::optional<Font>& font, bool /*redraw*/) {
  // The redraw flag is ignored; an empty font is stored and is read back as empty.
  m_queue.Send([=, this] {
    if (ControlState* state = Find(control)) state->font = font;
  });
}

Size TerminalHost::MeasureText(ControlId /*control*/, std::string_view text, const std::optional<Font>& font) {
  // Counts the bytes of a single line, so a multibyte UTF-8 character adds more than one width;
  // only the given font's height is used.
  return {static_cast<int>(text.size()) * kCharWidth, font ? font->height : kLineHeight};
}

// Images and tooltips are not shown on a terminal.
void TerminalHost::SetImage(ControlId /*control*/, int /*resourceId*/) {}
void TerminalHost::AddTool(ControlId /*control*/, std::string_view /*text*/, Rect /*client*/) {}
void TerminalHost::UpdateTipText(ControlId /*control*/, std::string_view /*text*/) {}

// A terminal has no pointer: no cursor to show or change.
bool TerminalHost::HasCursor(CursorShape /*shape*/) { return false; }
void TerminalHost::SetCursor(CursorShape /*shape*/) {}
void TerminalHost::BeginWaitCursor() {}
void TerminalHost::EndWaitCursor() {}

void TerminalHost::SetTimer(ControlId control, unsigned timerId, unsigned milliseconds) {
  m_queue.Send([=, this] {
    // Setting an existing control and id replaces that timer, so it restarts instead of doubling
    // up. Due times are steady-clock milliseconds: a timer set at 1000 for 250 falls due at 1250.
    std::erase_if(m_timers, [&](const Timer& t) { return t.control == control && t.id == timerId; });
    m_timers.push_back({control, timerId, milliseconds, TheClock().SteadyMilliseconds() + milliseconds});
  });
}

void TerminalHost::KillTimer(ControlId control, unsigned timerId) {
  m_queue.Send([=, this] {
    // Killing a timer that was never set does nothing.
    std::erase_if(m_timers, [&](const Timer& t) { return t.control == control && t.id == timerId; });
  });
}

Point TerminalHost::GetMessagePos() { return {}; }

void TerminalHost::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Posted without waiting. The check runs when the call runs, so a message that runs without a
  // dialog or after m_open is cleared is dropped.
  m_queue.Post([=, this] {
    if (m_dialog && m_open) m_dialog->OnMessage(message, wParam, lParam);
  });
}

}  // namespace platform
