// The window layer: one dialog and its controls, addressed by control id, as the system's
// logic uses them. Hosts: a headless one (tests) and the desktop's (desktop_host.h).
//
// Thread rules, the same on every host:
//  - a call made on the UI thread runs at once;
//  - a call made on another thread is a "send": it waits until the UI thread has applied it,
//    and returns at once (doing nothing) when the dialog is gone;
//  - Post* calls never wait; sends and posts reach the UI thread in the order they were made;
//  - the UI thread serves sends whenever it pumps (PumpMessages, the modal loop, nested loops).
// Texts are bytes in the process code page (see locale.h); hosts convert them for display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/geometry.h"

namespace platform {

struct Font {
  std::string face;
  int height = 0;  // pixels
  int weight = 400;
  bool underline = false;
  friend bool operator==(const Font&, const Font&) = default;
};

enum class CursorShape { Arrow, Hand, Wait };

// What a control is drawn with: the control's own colour handler fills it first, then the
// dialog's handler may replace the background.
struct ControlColors {
  enum class Background { Default, None, Solid };
  std::optional<Color> text;
  bool transparentText = false;
  Background background = Background::Default;
  Color solidColor = 0;
  friend bool operator==(const ControlColors&, const ControlColors&) = default;
};

namespace msgbox {
inline constexpr unsigned kOk = 0x0000;
inline constexpr unsigned kIconError = 0x0010;
inline constexpr unsigned kIconExclamation = 0x0030;
inline constexpr unsigned kIconInformation = 0x0040;
inline constexpr int kIdOk = 1;
}  // namespace msgbox

inline constexpr unsigned kUserMessage = 0x0400;

struct SaveFileOptions {
  std::string defaultExtension;  // "exe", without the dot
  std::string initialName;
  bool overwritePrompt = true;
  struct Filter {
    std::string name;
    std::string pattern;
  };
  std::vector<Filter> filters;
};

// Events a window receives, always on the UI thread. Defaults do what the platform would.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual void OnTimer(unsigned /*timerId*/) {}
  virtual void OnMouseMove(Point /*client*/) {}
  // True when the handler set the cursor.
  virtual bool OnSetCursor() { return false; }
  // True when the handler painted the background.
  virtual bool OnEraseBackground() { return false; }
  // A click on a static control with the notify style.
  virtual void OnClicked() {}
  // The control's own colours (reflected from the dialog's colour request).
  virtual void OnControlColors(ControlColors& /*colors*/) {}
};

class DialogHandler : public WindowHandler {
 public:
  virtual bool OnInitDialog() { return true; }
  // Button clicks, and kIdCancel for Esc and the window's close command.
  virtual void OnCommand(ControlId /*control*/) {}
  // A message posted to the dialog (kUserMessage and above).
  virtual void OnMessage(unsigned /*message*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {}
  // The dialog's answer to a child's colour request; `colors` holds the child's own answer.
  virtual ControlColors OnCtlColor(ControlId /*control*/, const ControlColors& colors) { return colors; }
  virtual void OnDestroy() {}
};

inline constexpr ControlId kIdCancel = 2;

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Shows the dialog and runs its modal loop until EndDialog or a quit message; returns the
  // EndDialog result (or -1 for a quit). Calls OnInitDialog first and OnDestroy last.
  virtual int RunModal(const DialogTemplate& dialog, DialogHandler& handler) = 0;
  virtual void EndDialog(int result) = 0;
  virtual void PostQuitMessage(int exitCode) = 0;
  // Serves everything queued without waiting; false when it met a quit request (removed).
  virtual bool PumpMessages() = 0;
  [[nodiscard]] virtual bool IsUiThread() const = 0;

  // Replaces the control's event handler (subclassing); nullptr restores the default.
  virtual void SetHandler(ControlId control, WindowHandler* handler) = 0;
  [[nodiscard]] virtual bool HasControl(ControlId control) = 0;

  virtual void SetText(ControlId control, std::string_view text) = 0;
  virtual std::string GetText(ControlId control) = 0;
  virtual void Show(ControlId control, bool visible) = 0;
  virtual void Enable(ControlId control, bool enabled) = 0;
  // Redraw at once (the status line); Invalidate repaints at the next frame.
  virtual void Redraw(ControlId control) = 0;
  virtual void Invalidate(ControlId control, bool erase) = 0;
  virtual std::uint32_t GetStyle(ControlId control) = 0;
  virtual void SetStyle(ControlId control, std::uint32_t style) = 0;

  virtual void SetProgressRange(ControlId control, int low, int high) = 0;
  virtual void SetProgressPos(ControlId control, int position) = 0;
  virtual void PostProgressPos(ControlId control, int position) = 0;

  // Screen coordinates; the client rectangle's origin is 0, 0.
  virtual Rect GetWindowRect(ControlId control) = 0;
  virtual Rect GetClientRect(ControlId control) = 0;
  virtual Point ClientToScreen(ControlId control, Point point) = 0;
  virtual Point ScreenToClient(ControlId control, Point point) = 0;
  // Position in the parent's client coordinates (the dialog's: the screen).
  virtual void SetWindowPos(ControlId control, Rect rect) = 0;

  virtual std::optional<Font> GetFont(ControlId control) = 0;
  virtual std::optional<Font> DefaultGuiFont() = 0;
  virtual void SetFont(ControlId control, const std::optional<Font>& font, bool redraw) = 0;
  virtual Size MeasureText(ControlId control, std::string_view text, const std::optional<Font>& font) = 0;

  // Icon or bitmap resource shown by an image static; for the dialog, its window icon.
  virtual void SetImage(ControlId control, int resourceId) = 0;

  // False when the platform has no such cursor.
  virtual bool HasCursor(CursorShape shape) = 0;
  virtual void SetCursor(CursorShape shape) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  virtual void AddTool(ControlId control, std::string_view text, Rect client) = 0;
  virtual void UpdateTipText(ControlId control, std::string_view text) = 0;

  // Window timers: ticks arrive as OnTimer on the control's (or the dialog's) handler.
  virtual void SetTimer(ControlId control, unsigned timerId, unsigned milliseconds) = 0;
  virtual void KillTimer(ControlId control, unsigned timerId) = 0;
  // Screen position of the pointer at the last message.
  virtual Point GetMessagePos() = 0;

  virtual void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

  // Modal to the dialog (disabled meanwhile); from a worker it waits until dismissed.
  virtual int MessageBox(std::string_view text, std::string_view caption, unsigned style) = 0;
  // The chosen path, or nothing when the user dismissed the dialog.
  virtual std::optional<std::string> SaveFileDialog(const SaveFileOptions& options) = 0;

  // The dialog has nothing left to do but be closed by its user (UI thread). A window has its
  // close button already; a host without one offers a way to close.
  virtual void OfferClose() {}
};

// A control of a dialog, the way the system's code holds one: a host and an id. A default
// Window is null. The host must outlive every Window that names it.
class Window {
 public:
  Window() = default;
  Window(WindowHost* host, ControlId id) : m_host(host), m_id(id) {}
  explicit operator bool() const { return m_host != nullptr; }
  [[nodiscard]] WindowHost* Host() const { return m_host; }
  [[nodiscard]] ControlId Id() const { return m_id; }

  // A null Window when the dialog has no such control.
  [[nodiscard]] Window GetDlgItem(ControlId control) const {
    return m_host && m_host->HasControl(control) ? Window(m_host, control) : Window();
  }
  // On a null Window these do nothing (GetWindowText gives ""), as the platform's calls fail
  // quietly on a missing window.
  void SetWindowText(std::string_view text) const {
    if (m_host) m_host->SetText(m_id, text);
  }
  [[nodiscard]] std::string GetWindowText() const { return m_host ? m_host->GetText(m_id) : std::string(); }
  void ShowWindow(bool visible) const {
    if (m_host) m_host->Show(m_id, visible);
  }
  void EnableWindow(bool enabled) const {
    if (m_host) m_host->Enable(m_id, enabled);
  }
  void RedrawWindow() const {
    if (m_host) m_host->Redraw(m_id);
  }

  friend bool operator==(const Window&, const Window&) = default;

 private:
  WindowHost* m_host = nullptr;
  ControlId m_id = kDialogWindow;
};

}  // namespace platform
