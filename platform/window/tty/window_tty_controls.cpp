// The terminal host's controls: their state is kept by StatefulHost; changes to what the
// terminal shows reach its output.
#include "platform/window/tty/window_tty_host.h"

namespace platform {

bool TerminalHost::IsVisible(ControlId control) {
  const ControlState* state = Find(control);
  return state && state->visible;
}

// The dialog disables its Cancel button while it cancels.
bool TerminalHost::IsCancelling() {
  const ControlState* cancel = Find(kIdCancel);
  return cancel && !cancel->enabled;
}

void TerminalHost::OnControlChanged(ControlId control, ControlState& /*state*/, Change change) {
  switch (change) {
    case Change::Text:
      if (control == m_terminalControls.statusLine) StatusChanged(false);
      break;
    case Change::Visibility:
      VisibilityChanged(control);
      break;
    case Change::Enabled:
      StatusChanged(true);
      break;
    case Change::ProgressRange:
    case Change::ProgressPos:
      if (control == m_terminalControls.progressBar) StatusChanged(false);
      break;
    case Change::Redraw:
      break;
  }
}

// The output follows every change of the status line and the progress bar by itself.
void TerminalHost::Redraw(ControlId /*control*/) {}

void TerminalHost::Invalidate(ControlId /*control*/, bool /*erase*/) {}

// Images and tooltips are not shown on a terminal.
void TerminalHost::SetImage(ControlId /*control*/, int /*resourceId*/) {}
void TerminalHost::AddTool(ControlId /*control*/, std::string_view /*text*/, Rect /*client*/) {}
void TerminalHost::UpdateTipText(ControlId /*control*/, std::string_view /*text*/) {}

// A terminal has no pointer: no cursor to show or change.
bool TerminalHost::HasCursor(CursorShape /*shape*/) { return false; }
void TerminalHost::SetCursor(CursorShape /*shape*/) {}
void TerminalHost::BeginWaitCursor() {}
void TerminalHost::EndWaitCursor() {}

Point TerminalHost::GetMessagePos() { return {}; }

}  // namespace platform
