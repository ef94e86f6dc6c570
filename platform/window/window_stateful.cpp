/*
 * Keeps every control's state in the `m_controls` map, keyed by ControlId, with the dialog itself
 * under kDialogWindow, and answers the WindowHost calls from that map alone. Each call wraps its
 * work in a lambda that `m_ui` runs on the UI thread, so the map and the timer list are only
 * touched there. Reads use Send and capture locals by reference, because Send returns only after
 * the lambda has run. Text and progress changes go through DeliverChange, which either waits or
 * coalesces as `m_updates` says. After a change is applied, OnControlChanged lets a derived host
 * react. The derived host's loop calls FireDueTimers and can use NextTimerDue to learn when to
 * wake.
 */
#include "platform/window/window_stateful.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/window/text_kind.h"

namespace platform {
namespace {

// Dialog units to pixels with a 6 x 13 pixel average character.
Rect DialogUnitsToPixels(const Rect& units) {
  // Integer division truncates: 100 units across gives 100 * 6 / 4 = 150 px, and 50 units down
  // gives 650 / 8 = 81 px.
  auto x = [](int du) { return du * 6 / 4; };
  auto y = [](int du) { return du * 13 / 8; };
  return {x(units.left), y(units.top), x(units.right), y(units.bottom)};
}

// Every control and the dialog start with this font, and DefaultGuiFont returns it; its height is
// the same kLineHeight that MeasureText falls back to.
const Font kNominalFont{"Sans", StatefulHost::kLineHeight, 400, false};

}  // namespace

// The body runs before the members are destroyed, so the queue is closed while `m_controls` and
// `m_timers` still exist.
StatefulHost::~StatefulHost() { m_ui.Queue().Close(); }

// Clearing first drops every earlier handler and timer target, so handlers must be set again after
// a rebuild. The dialog's rectangle starts at the screen origin. A control without the kVisible
// bit starts hidden. If two templates share an id, the later one overwrites the same entry.
void StatefulHost::BuildControls(const DialogTemplate& dialog) {
  m_controls.clear();
  ControlState& self = m_controls[kDialogWindow];
  self.text = dialog.caption;
  self.style = dialog.style;
  self.windowRect = DialogUnitsToPixels({0, 0, dialog.dialogUnits.cx, dialog.dialogUnits.cy});
  self.font = kNominalFont;
  for (const ControlTemplate& control : dialog.controls) {
    ControlState& state = m_controls[control.id];
    state.controlClass = control.controlClass;
    state.text = control.text;
    state.style = control.style;
    state.visible = (control.style & style::kVisible) != 0;
    state.enabled = (control.style & style::kDisabled) == 0;
    state.windowRect = DialogUnitsToPixels(control.dialogUnits);
    state.font = kNominalFont;
    state.image = control.imageResource;
  }
}

// The pointer stays valid until the map is cleared, because std::map never moves its nodes when
// other ids are inserted or looked up.
StatefulHost::ControlState* StatefulHost::Find(ControlId control) {
  const auto found = m_controls.find(control);
  return found == m_controls.end() ? nullptr : &found->second;
}

WindowHandler* StatefulHost::HandlerOf(ControlId control) {
  // The dialog's handler comes from `m_ui`, not from the `handler` field of its map entry.
  if (control == kDialogWindow) return m_ui.Dialog();
  ControlState* state = Find(control);
  return state ? state->handler : nullptr;
}

void StatefulHost::DeliverChange(ControlId control, Change change, std::function<void()> apply) {
  // EverySend makes the caller wait for each change. Any other mode hands the change to Update,
  // keyed by control and Change, so a pending change of the same kind that has not been served yet
  // is replaced.
  if (m_updates != Updates::EverySend) {
    m_ui.Update(control, static_cast<int>(change), std::move(apply));
  } else {
    m_ui.Send(std::move(apply));
  }
}

// Due timers are collected and rearmed first, and only then fired. This way a handler that calls
// SetTimer or KillTimer never edits `m_timers` while it is being walked. Rearming counts from now,
// so there is no catch-up: with a period of 100, a due time of 1000 and now at 1350, the timer
// fires once and is next due at 1450.
void StatefulHost::FireDueTimers() {
  const std::int64_t now = TheClock().SteadyMilliseconds();
  std::vector<Timer> due;
  for (Timer& timer : m_timers) {
    if (timer.due <= now) {
      due.push_back(timer);
      timer.due = now + timer.period;
    }
  }
  // The copies still carry their old due times, so the sort orders this round's timers by when
  // they were due, not by when they are next due.
  std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
  for (const Timer& timer : due) {
    // A handler may have killed a later timer of this round.
    const bool alive = std::any_of(m_timers.begin(), m_timers.end(),
                                   [&](const Timer& t) { return t.control == timer.control && t.id == timer.id; });
    // The match is on control and id only, so a timer that was killed and then set again with the
    // same id still fires.
    if (!alive) continue;
    if (WindowHandler* handler = HandlerOf(timer.control)) handler->OnTimer(timer.id);
  }
}

// With no timers the result is nullopt; otherwise it is the earliest due time.
std::optional<std::int64_t> StatefulHost::NextTimerDue() const {
  std::optional<std::int64_t> next;
  for (const Timer& timer : m_timers) {
    if (!next || timer.due < *next) next = timer.due;
  }
  return next;
}

void StatefulHost::EndDialog(int result) {
  // Only records the result on the UI thread; closing is left to whatever watches `m_endResult`.
  m_ui.Send([this, result] { m_endResult = result; });
}

void StatefulHost::SetHandler(ControlId control, WindowHandler* handler) {
  // An unknown control is ignored. The host only keeps the pointer and never owns it.
  m_ui.Send([=, this] {
    if (ControlState* state = Find(control)) state->handler = handler;
  });
}

bool StatefulHost::HasControl(ControlId control) {
  bool found = false;
  m_ui.Send([&] { found = Find(control) != nullptr; });
  return found;
}

void StatefulHost::SetText(ControlId control, std::string_view text) {
  auto apply = [this, control, value = std::string(text)] {
    if (ControlState* state = Find(control)) {
      state->text = value;
      OnControlChanged(control, *state, Change::Text);
    }
  };
  // In this mode the text's TextKind is part of the key, so a new text replaces only a pending
  // text of the same kind.
  if (m_updates == Updates::LatestOfEachKind) {
    m_ui.Update(control, static_cast<int>(Change::Text), TextKind(text), std::move(apply));
  } else {
    DeliverChange(control, Change::Text, std::move(apply));
  }
}

std::string StatefulHost::GetText(ControlId control) {
  std::string text;
  m_ui.Send([&] {
    if (ControlState* state = Find(control)) text = state->text;
  });
  return text;
}

void StatefulHost::Show(ControlId control, bool visible) {
  m_ui.Send([=, this] {
    ControlState* state = Find(control);
    // Setting the current value again does nothing, so OnControlChanged fires only when visibility
    // really changes.
    if (!state || state->visible == visible) return;
    state->visible = visible;
    OnControlChanged(control, *state, Change::Visibility);
  });
}

void StatefulHost::Enable(ControlId control, bool enabled) {
  m_ui.Send([=, this] {
    ControlState* state = Find(control);
    if (!state || state->enabled == enabled) return;
    state->enabled = enabled;
    OnControlChanged(control, *state, Change::Enabled);
  });
}

std::uint32_t StatefulHost::GetStyle(ControlId control) {
  std::uint32_t style = 0;
  m_ui.Send([&] {
    if (ControlState* state = Find(control)) style = state->style;
  });
  return style;
}

void StatefulHost::SetStyle(ControlId control, std::uint32_t style) {
  m_ui.Send([=, this] {
    // Only the style word is stored. The `visible` and `enabled` fields keep their values, and no
    // OnControlChanged is raised.
    if (ControlState* state = Find(control)) state->style = style;
  });
}

void StatefulHost::SetProgressRange(ControlId control, int low, int high) {
  // The low and high bounds are packed by ValueOf into the one value that the coalescer's Update
  // receives.
  DeliverChange(control, Change::ProgressRange, UiCoalescer::ValueOf(low, high), [=, this] {
    if (ControlState* state = Find(control)) {
      state->progressLow = low;
      state->progressHigh = high;
      OnControlChanged(control, *state, Change::ProgressRange);
    }
  });
}

void StatefulHost::SetProgressPos(ControlId control, int position) {
  DeliverChange(control, Change::ProgressPos, static_cast<std::uint32_t>(position),
                [=, this] { ApplyProgressPos(control, position); });
}

void StatefulHost::PostProgressPos(ControlId control, int position) {
  // This goes through RunOrPost rather than DeliverChange, so it is neither coalesced nor waited
  // on with Send.
  m_ui.RunOrPost([=, this] { ApplyProgressPos(control, position); });
}

void StatefulHost::ApplyProgressPos(ControlId control, int position) {
  if (ControlState* state = Find(control)) {
    state->progressPos = position;
    OnControlChanged(control, *state, Change::ProgressPos);
  }
}

Rect StatefulHost::GetWindowRect(ControlId control) {
  Rect rect;
  m_ui.Send([&] {
    if (ControlState* state = Find(control)) {
      rect = state->windowRect;
      if (control != kDialogWindow) {
        // A control's rectangle is in the dialog's client coordinates, so the dialog's screen
        // origin is added. With the dialog at (100, 50), the control rectangle {10, 20, 60, 40}
        // becomes {110, 70, 160, 90}. For an unknown control the result is an empty Rect.
        const Rect& dialog = m_controls[kDialogWindow].windowRect;
        rect = {rect.left + dialog.left, rect.top + dialog.top, rect.right + dialog.left, rect.bottom + dialog.top};
      }
    }
  });
  return rect;
}

Rect StatefulHost::GetClientRect(ControlId control) {
  Rect rect;
  m_ui.Send([&] {
    // The client rectangle uses only the size of the window rectangle and no frame: a 150 x 81
    // window gives {0, 0, 150, 81}.
    if (ControlState* state = Find(control)) rect = {0, 0, state->windowRect.Width(), state->windowRect.Height()};
  });
  return rect;
}

Point StatefulHost::ClientToScreen(ControlId control, Point point) {
  const Rect window = GetWindowRect(control);
  return {point.x + window.left, point.y + window.top};
}

Point StatefulHost::ScreenToClient(ControlId control, Point point) {
  const Rect window = GetWindowRect(control);
  return {point.x - window.left, point.y - window.top};
}

void StatefulHost::SetWindowPos(ControlId control, Rect rect) {
  m_ui.Send([=, this] {
    // The rectangle is stored as given, so the caller must use the same coordinate system as the
    // `windowRect` comment describes.
    if (ControlState* state = Find(control)) state->windowRect = rect;
  });
}

std::optional<Font> StatefulHost::GetFont(ControlId control) {
  std::optional<Font> font;
  m_ui.Send([&] {
    if (ControlState* state = Find(control)) font = state->font;
  });
  return font;
}

std::optional<Font> StatefulHost::DefaultGuiFont() { return kNominalFont; }

void StatefulHost::SetFont(ControlId control, const std::optional<Font>& font, bool redraw) {
  m_ui.Send([=, this] {
    if (ControlState* state = Find(control)) {
      state->font = font;
      // A Redraw change is reported only when the caller asks for one.
      if (redraw) OnControlChanged(control, *state, Change::Redraw);
    }
  });
}

Size StatefulHost::MeasureText(ControlId /*control*/, std::string_view text, const std::optional<Font>& font) {
  // The width counts bytes: "abc" is 3 * 6 = 18 px wide, and a multi-byte UTF-8 character counts
  // once per byte.
  return {static_cast<int>(text.size()) * kCharWidth, font ? font->height : kLineHeight};
}

void StatefulHost::SetTimer(ControlId control, unsigned timerId, unsigned milliseconds) {
  m_ui.Send([=, this] {
    // Removing any timer with the same control and id first keeps at most one timer per pair, and
    // its due time counts from now.
    std::erase_if(m_timers, [&](const Timer& t) { return t.control == control && t.id == timerId; });
    m_timers.push_back({control, timerId, milliseconds, TheClock().SteadyMilliseconds() + milliseconds});
  });
}

void StatefulHost::KillTimer(ControlId control, unsigned timerId) {
  m_ui.Send(
      [=, this] { std::erase_if(m_timers, [&](const Timer& t) { return t.control == control && t.id == timerId; }); });
}

void StatefulHost::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  m_ui.PostMessage(message, wParam, lParam);
}

}  // namespace platform
