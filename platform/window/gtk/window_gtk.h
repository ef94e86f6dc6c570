// The GTK 3 window host: dialog templates become a GtkWindow with a GtkFixed, each control
// at its dialog-unit rectangle converted with the UI font's average character size.
//
// Thread rules (window.h) on GTK: every call goes through the UI queue; the queue's wake-up
// schedules serving on the default main context, so sends are served by the modal loop, by
// nested loops (message boxes, file chooser) and by PumpMessages alike. What the worker sets
// many times a second (status text, its redraw, progress range and position) is coalesced
// instead of sent: the worker does not wait, the UI thread applies the latest value in order
// with everything else the worker sent or posted. Widgets are touched on the UI thread only.
//
// Clicks, Esc and the close button reach the handlers through the same queue, never from
// inside a signal: a handler that opens a modal dialog then runs outside the accessibility
// bridge's call that may have caused the click.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/gtk/gtk_ptr.h"
#include "platform/window/ui_channel.h"
#include "platform/window.h"

namespace platform {

struct GtkHostSignals;

// Window text with "&" mnemonics ("&&" a literal "&") as GTK mnemonic text ("_").
std::string MnemonicTextForGtk(std::string_view utf8);

class GtkHost final : public WindowHost {
 public:
  // GTK must be initialized; the constructing thread is the UI thread.
  GtkHost();
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  int RunModal(const DialogTemplate& dialog, DialogHandler& handler) override;
  void EndDialog(int result) override;
  void PostQuitMessage(int exitCode) override;
  bool PumpMessages() override;
  [[nodiscard]] bool IsUiThread() const override { return m_ui.IsUiThread(); }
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

  // The widget that stands for a control (the dialog's GtkWindow for kDialogWindow), or
  // nullptr; UI thread only. For tests that look at what is shown.
  [[nodiscard]] GtkWidget* WidgetOf(ControlId control) const;

  struct Control;

 private:
  friend struct GtkHostSignals;
  struct Waker;
  struct TimerTick;

  // window_gtk.cpp: thread rules, loops, posted messages, timers.
  void ServeQueue();
  void PaintPending();
  void DestroyDialog();
  bool WaitUntil(const bool& done);
  static gboolean OnTimerTick(gpointer data);

  // window_gtk_build.cpp: the dialog from its template, and geometry.
  void BuildDialog(const DialogTemplate& dialog);
  Control& AddControl(const ControlTemplate& control);
  void ShowDialog(bool setFocus);
  [[nodiscard]] Rect ToPixels(const Rect& dialogUnits) const;
  [[nodiscard]] Point ClientOriginOnScreen(ControlId control) const;
  [[nodiscard]] Rect ScreenRectOf(ControlId control) const;
  void MoveControl(Control& control, const Rect& rect);
  // Draws the label's text smaller until it fits in `width` pixels; 0: at its own size.
  void FitTextInto(Control& control, int width);

  // window_gtk_text.cpp: the UI font, text sizes, fonts and captions.
  static Font ReadUiFont();
  [[nodiscard]] GObjectPtr<PangoLayout> LayoutFor(ControlId control, std::string_view text,
                                                  const std::optional<Font>& font) const;
  void ApplyText(Control& control);
  void ApplyFont(Control& control);

  // window_gtk_controls.cpp: what controls show and how they answer input.
  [[nodiscard]] Control* Find(ControlId control) const;
  [[nodiscard]] WindowHandler* HandlerOf(ControlId control) const;
  void ApplyProgress(Control& control);
  void ApplyOwnStyle(Control& control);
  void ApplyFocusability(Control& control);
  void ApplyCursor(GdkWindow* window, std::optional<CursorShape> shape);
  void PaintStatic(Control& control, cairo_t* cr);
  void PointerOver(Control& control, Point client);
  void ClickStatic(Control& control);
  void Command(ControlId control);
  void ConnectControlSignals(Control& control);
  void ConnectDialogSignals();
  [[nodiscard]] std::vector<GdkPixbuf*> Images(int resourceId);

  // window_gtk_dialogs.cpp
  gint RunModalChild(GtkWidget* dialog);
  [[nodiscard]] GtkWindow* ModalParent() const;
  int RunMessageBox(const std::string& text, const std::string& caption, unsigned style);
  std::optional<std::string> RunSaveDialog(const SaveFileOptions& options);
  bool ConfirmReplace(GtkWindow* parent, const std::string& path);

  UiChannel m_ui;
  std::shared_ptr<Waker> m_waker;

  ToplevelPtr m_window;
  GtkWidget* m_fixed = nullptr;
  GObjectPtr<GtkCssProvider> m_css;
  std::vector<std::unique_ptr<Control>> m_controls;
  std::string m_caption;
  std::uint32_t m_dialogStyle = 0;
  bool m_dialogEnabled = true;
  Font m_uiFont;
  Size m_baseUnits{6, 13};
  Size m_clientSize;
  std::optional<int> m_endResult;
  bool m_quitPending = false;
  int m_waitCursorDepth = 0;
  Control* m_pointerControl = nullptr;
  std::map<std::pair<ControlId, unsigned>, guint> m_timers;
  std::map<int, std::vector<GObjectPtr<GdkPixbuf>>> m_images;
};

// One control of the dialog and the widgets that show it.
struct GtkHost::Control {
  GtkHost* host = nullptr;
  ControlId id = 0;
  ControlClass controlClass = ControlClass::Static;
  std::string text;  // process code page, as set
  std::uint32_t style = 0;
  Rect rect;  // pixels in the dialog's client area
  // Placed in the dialog: an event box for statics, else the button, frame or progress bar.
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;  // the text inside, if the control shows one
  GtkWidget* image = nullptr;  // image statics
  std::optional<Font> font;
  // Below 1 when the control was placed wider than the dialog: it is kept inside the dialog
  // and its text drawn that much smaller, so that no letter is cut off.
  double textScale = 1.0;
  WindowHandler* handler = nullptr;
  int progressLow = 0;
  int progressHigh = 100;
  int progressPos = 0;
  bool hasTooltip = false;
  GObjectPtr<GtkCssProvider> css;  // this control's own style: its text colour, a bar's height
  std::optional<Color> textColor;
};

}  // namespace platform
