// The Win32 window host: the dialog template becomes a real dialog (CreateDialogIndirectParamW
// on an in-memory DLGTEMPLATEEX), run by a message loop of the host's own.
//
// Thread rules (window.h) on Win32: a call from another thread never reaches a window through
// SendMessage or PostMessage, since Win32 hands a thread's sent messages over before its
// posted ones, which would reorder a worker's sends and posts. Every such call goes through
// the UI queue instead, and the queue wakes the UI thread with one message posted to a hidden
// message-only window. Any message loop dispatches that message: the host's modal loop,
// PumpMessages, and the loops inside MessageBoxW and GetSaveFileNameW alike, so sends are
// served whenever the UI thread pumps. What a worker sets many times a second (status text,
// its redraw, progress range and position) is coalesced, latest value first, as on GTK.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/windows_api.h"
#include "platform/window.h"
#include "platform/window/ui_channel.h"

#include <commctrl.h>
#include <commdlg.h>

namespace platform {

class Win32Host final : public WindowHost {
 public:
  // The constructing thread is the UI thread; `instance` holds the program's resources. A
  // silent host never shows the dialog, a message box or the save dialog: boxes are answered
  // OK and the save dialog dismissed, while the hidden dialog still runs (a close request to
  // it is its Cancel).
  explicit Win32Host(HINSTANCE instance, bool silent = false);
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  int RunModal(const DialogTemplate& dialog, DialogHandler& handler) override;
  void EndDialog(int result) override;
  void PostQuitMessage(int exitCode) override;
  bool PumpMessages() override;
  [[nodiscard]] bool IsUiThread() const override { return m_channel.IsUiThread(); }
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

  // The dialog's window while it is open, else nullptr; UI thread only.
  [[nodiscard]] HWND DialogWindow() const { return m_window; }

 private:
  struct Waker;
  struct GdiDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
  };
  using GdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiDeleter>;

  // window_win32.cpp: loops, the queue's wake-up, posted messages, timers.
  void ServeQueue();
  void DestroyDialog();
  static LRESULT CALLBACK WakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // window_win32_dialog.cpp: the dialog's and the controls' messages.
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR idSubclass,
                                      DWORD_PTR self);
  static BOOL CALLBACK SubclassChild(HWND child, LPARAM self);
  INT_PTR OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HBRUSH OnCtlColorStatic(HWND control, HDC dc);
  void CentreDialog();

  // window_win32_controls.cpp: what controls show.
  [[nodiscard]] HWND WindowOf(ControlId control) const;
  [[nodiscard]] WindowHandler* HandlerOf(ControlId control) const;
  HFONT FontHandle(const Font& font);
  HBRUSH SolidBrush(Color color);
  void ApplyCursor(std::optional<CursorShape> shape);

  // window_win32_dialogs.cpp: message boxes and the save dialog.
  int RunMessageBox(const std::string& text, const std::string& caption, unsigned style);
  std::optional<std::string> RunSaveDialog(const SaveFileOptions& options);

  template <class Call>
  void UiCall(Call&& call) {
    m_channel.Send(std::forward<Call>(call));
  }

  const HINSTANCE m_instance;
  const bool m_silent;
  UiChannel m_channel;
  std::shared_ptr<Waker> m_waker;
  HWND m_wakeWindow = nullptr;

  HWND m_window = nullptr;
  HWND m_tooltip = nullptr;
  std::uint32_t m_dialogStyle = 0;
  std::map<ControlId, WindowHandler*> m_handlers;
  std::optional<int> m_endResult;
  int m_waitCursorDepth = 0;
  std::vector<std::pair<Font, GdiObject>> m_fonts;
  std::map<Color, GdiObject> m_brushes;
  std::map<int, GdiObject> m_bitmaps;
};

}  // namespace platform
