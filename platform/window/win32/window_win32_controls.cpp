// What the controls show: texts, states, progress, geometry, fonts, images, cursors, tooltips.
#include <vector>

#include "platform/win32/wide_text.h"
#include "platform/window/win32/win32_measuring_dc.h"
#include "platform/window/win32/win32_static_fit.h"
#include "platform/window/win32/win32_text.h"
#include "platform/window/win32/window_win32.h"

namespace platform {
namespace {

// Properties the worker sets many times a second, each the latest value winning (UiChannel::Update).
enum UpdateProperty { kTextUpdate, kRedrawUpdate, kRangeUpdate, kPositionUpdate };

// Masks a control's style down to its type, which is then compared with style::kStaticIcon and
// style::kStaticBitmap.
constexpr std::uint32_t kStaticTypeMask = 0x1F;

// Hand and Wait map to their system cursors; Arrow and any other value fall back to the arrow.
const wchar_t* CursorResource(CursorShape shape) {
  switch (shape) {
    case CursorShape::Hand:
      return MAKEINTRESOURCEW(32649);  // IDC_HAND
    case CursorShape::Wait:
      return MAKEINTRESOURCEW(32514);  // IDC_WAIT
    case CursorShape::Arrow:
      break;
  }
  return MAKEINTRESOURCEW(32512);  // IDC_ARROW
}

// A null handle or a failed GetObjectW gives a default Font. lfHeight is made positive, so a font
// made by FontHandle with height 12 (lfHeight -12) reads back as 12.
Font FontOf(HFONT handle) {
  LOGFONTW font{};
  if (!handle || GetObjectW(handle, sizeof font, &font) == 0) return {};
  return {win32::WideToUtf8(font.lfFaceName), font.lfHeight < 0 ? -font.lfHeight : font.lfHeight,
          static_cast<int>(font.lfWeight), font.lfUnderline != 0};
}

}  // namespace

// Null while no dialog is open, so every UI call made before or after the dialog does nothing.
// kDialogWindow names the dialog itself; any other id names a child found by GetDlgItem.
HWND Win32Host::WindowOf(ControlId control) const {
  if (!m_channel.IsOpen() || !m_window) return nullptr;
  return control == kDialogWindow ? m_window : GetDlgItem(m_window, control);
}

// The dialog's own handler comes from the channel; children's handlers come from m_handlers,
// filled by SetHandler.
WindowHandler* Win32Host::HandlerOf(ControlId control) const {
  if (!m_channel.IsOpen()) return nullptr;
  if (control == kDialogWindow) return m_channel.Dialog();
  const auto found = m_handlers.find(control);
  return found == m_handlers.end() ? nullptr : found->second;
}

// One HFONT per distinct Font, found by a linear search and handed out again for an equal Font; it
// is kept in m_fonts because a control only borrows the handle it gets in WM_SETFONT.
HFONT Win32Host::FontHandle(const Font& font) {
  for (const auto& [known, handle] : m_fonts) {
    if (known == font) return static_cast<HFONT>(handle.get());
  }
  LOGFONTW description{};
  // A negative height asks for a character height in pixels, which is what FontOf reads back.
  description.lfHeight = -font.height;
  description.lfWeight = font.weight;
  description.lfUnderline = font.underline ? TRUE : FALSE;
  description.lfCharSet = DEFAULT_CHARSET;
  const std::wstring face = win32::Utf8ToWide(font.face);
  // Copies at most LF_FACESIZE-1 characters, and the zeroed LOGFONTW supplies the terminator, so a
  // longer face name is cut.
  face.copy(description.lfFaceName, LF_FACESIZE - 1);
  m_fonts.emplace_back(font, GdiObject(CreateFontIndirectW(&description)));
  return static_cast<HFONT>(m_fonts.back().second.get());
}

HBRUSH Win32Host::SolidBrush(Color color) {
  // One brush per colour, created on first use: operator[] inserts an empty entry that reset then
  // fills.
  GdiObject& brush = m_brushes[color];
  if (!brush) brush.reset(CreateSolidBrush(color));
  return static_cast<HBRUSH>(brush.get());
}

void Win32Host::SetHandler(ControlId control, WindowHandler* handler) {
  UiCall([=, this] {
    const HWND window = WindowOf(control);
    // Ignored for the dialog itself, whose handler is the one RunModal received, and for a missing
    // control; the repaint makes the change show at once.
    if (!window || control == kDialogWindow) return;
    if (handler) {
      m_handlers[control] = handler;
    } else {
      m_handlers.erase(control);
    }
    InvalidateRect(window, nullptr, TRUE);
  });
}

bool Win32Host::HasControl(ControlId control) {
  bool found = false;
  UiCall([&] { found = WindowOf(control) != nullptr; });
  return found;
}

void Win32Host::SetText(ControlId control, std::string_view text) {
  // Coalesced per control: only the latest text queued for a control is set. The text is copied,
  // since the caller's view may be gone by then.
  m_channel.Update(control, kTextUpdate, [this, control, value = std::string(text)] {
    if (const HWND window = WindowOf(control)) SetWindowTextW(window, WindowTextToWide(value).c_str());
  });
}

std::string Win32Host::GetText(ControlId control) {
  std::string text;
  UiCall([&] {
    const HWND window = WindowOf(control);
    if (!window) return;
    std::wstring wide(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    wide.resize(static_cast<std::size_t>(GetWindowTextW(window, wide.data(), static_cast<int>(wide.size()))));
    text = WideToWindowText(wide);
  });
  return text;
}

void Win32Host::Show(ControlId control, bool visible) {
  UiCall([=, this] {
    if (const HWND window = WindowOf(control)) ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
  });
}

void Win32Host::Enable(ControlId control, bool enabled) {
  UiCall([=, this] {
    if (const HWND window = WindowOf(control)) EnableWindow(window, enabled ? TRUE : FALSE);
  });
}

// On the UI thread the control is painted before this returns; a worker's redraws are left
// to the next frame, so that the download is not bound by the frame rate.
void Win32Host::Redraw(ControlId control) {
  m_channel.Update(control, kRedrawUpdate, 0, [this, control] {
    if (const HWND window = WindowOf(control)) {
      // RDW_UPDATENOW paints before returning instead of waiting for WM_PAINT.
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
  });
}

void Win32Host::Invalidate(ControlId control, bool erase) {
  UiCall([=, this] {
    if (const HWND window = WindowOf(control)) InvalidateRect(window, nullptr, erase ? TRUE : FALSE);
  });
}

std::uint32_t Win32Host::GetStyle(ControlId control) {
  std::uint32_t value = 0;
  UiCall([&] {
    if (control == kDialogWindow) {
      // The dialog's style is the recorded template style, not read from its window; it reads as 0
      // once the dialog has closed.
      if (m_channel.IsOpen()) value = m_dialogStyle;
    } else if (const HWND window = WindowOf(control)) {
      value = static_cast<std::uint32_t>(GetWindowLongW(window, GWL_STYLE));
    }
  });
  return value;
}

void Win32Host::SetStyle(ControlId control, std::uint32_t value) {
  UiCall([=, this] {
    if (control == kDialogWindow) {
      // For the dialog only the recorded value changes; its window's style is left as it is.
      m_dialogStyle = value;
    } else if (const HWND window = WindowOf(control)) {
      SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(value));
    }
  });
}

void Win32Host::SetProgressRange(ControlId control, int low, int high) {
  // Both bounds are packed into the single value the coalescer keeps for the range.
  m_channel.Update(control, kRangeUpdate, UiCoalescer::ValueOf(low, high), [=, this] {
    if (const HWND window = WindowOf(control)) SendMessageW(window, PBM_SETRANGE32, low, high);
  });
}

void Win32Host::SetProgressPos(ControlId control, int position) {
  m_channel.Update(control, kPositionUpdate, static_cast<std::uint32_t>(position), [=, this] {
    if (const HWND window = WindowOf(control)) SendMessageW(window, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  });
}

// Takes the same coalesced path as SetProgressPos.
void Win32Host::PostProgressPos(ControlId control, int position) { SetProgressPos(control, position); }

Rect Win32Host::GetWindowRect(ControlId control) {
  RECT rect{};
  UiCall([&] {
    if (const HWND window = WindowOf(control)) ::GetWindowRect(window, &rect);
  });
  // A missing control gives an all-zero rectangle.
  return {rect.left, rect.top, rect.right, rect.bottom};
}

Rect Win32Host::GetClientRect(ControlId control) {
  RECT rect{};
  UiCall([&] {
    if (const HWND window = WindowOf(control)) ::GetClientRect(window, &rect);
  });
  return {rect.left, rect.top, rect.right, rect.bottom};
}

Point Win32Host::ClientToScreen(ControlId control, Point point) {
  POINT mapped{point.x, point.y};
  UiCall([&] {
    // A null window in MapWindowPoints stands for screen coordinates.
    if (const HWND window = WindowOf(control)) MapWindowPoints(window, nullptr, &mapped, 1);
  });
  return {mapped.x, mapped.y};
}

Point Win32Host::ScreenToClient(ControlId control, Point point) {
  POINT mapped{point.x, point.y};
  UiCall([&] {
    if (const HWND window = WindowOf(control)) MapWindowPoints(nullptr, window, &mapped, 1);
  });
  return {mapped.x, mapped.y};
}

void Win32Host::SetWindowPos(ControlId control, Rect rect) {
  UiCall([=, this] {
    const HWND window = WindowOf(control);
    if (!window) return;
    Rect placed = rect;
    if (control != kDialogWindow) {
      RECT client{};
      ::GetClientRect(m_window, &client);
      // Only child controls are refitted into the dialog's client area; the dialog itself goes
      // where it was asked.
      placed = FitControlIntoDialog(window, rect, {client.right, client.bottom});
    }
    ::SetWindowPos(window, nullptr, placed.left, placed.top, placed.Width(), placed.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

std::optional<Font> Win32Host::GetFont(ControlId control) {
  std::optional<Font> font;
  UiCall([&] {
    const HWND window = WindowOf(control);
    if (!window) return;
    // A control on the system font reports a null handle, and the result stays empty.
    if (const auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0))) font = FontOf(handle);
  });
  return font;
}

// Read directly, without the UI queue, since the stock font does not belong to any window.
std::optional<Font> Win32Host::DefaultGuiFont() { return FontOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))); }

void Win32Host::SetFont(ControlId control, const std::optional<Font>& font, bool redraw) {
  UiCall([=, this] {
    if (const HWND window = WindowOf(control)) {
      // An empty font sends a null handle, which returns the control to the system font.
      const HFONT handle = font ? FontHandle(*font) : nullptr;
      SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(handle), redraw ? TRUE : FALSE);
    }
  });
}

Size Win32Host::MeasureText(ControlId control, std::string_view text, const std::optional<Font>& font) {
  SIZE size{};
  UiCall([&] {
    const HWND window = WindowOf(control);
    if (!window) return;
    // A null font lets MeasuringDc fall back to the control's own font.
    const MeasuringDc dc(window, font ? FontHandle(*font) : nullptr);
    const std::wstring wide = WindowTextToWide(text);
    // Measured as one line, without tab expansion or '&' prefixes; a missing control gives 0 by 0.
    GetTextExtentPoint32W(dc.Get(), wide.c_str(), static_cast<int>(wide.size()), &size);
  });
  return {size.cx, size.cy};
}

void Win32Host::SetImage(ControlId control, int resourceId) {
  UiCall([=, this] {
    const HWND window = WindowOf(control);
    if (!window) return;
    const wchar_t* name = MAKEINTRESOURCEW(resourceId);
    if (control == kDialogWindow) {
      // Shared icons belong to the system's cache: nothing to free.
      for (const auto& [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const int size = GetSystemMetrics(metric);
        const HANDLE icon = LoadImageW(m_instance, name, IMAGE_ICON, size, size, LR_SHARED);
        SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
      }
      return;
    }
    // Only icon and bitmap statics take an image; any other control type is left as it is.
    const std::uint32_t type = static_cast<std::uint32_t>(GetWindowLongW(window, GWL_STYLE)) & kStaticTypeMask;
    if (type == style::kStaticIcon) {
      const HANDLE icon = LoadImageW(m_instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
      SendMessageW(window, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    } else if (type == style::kStaticBitmap) {
      // Bitmaps are cached per resource id, because a static given one by STM_SETIMAGE does not
      // own it, so the bitmap must outlive its use.
      GdiObject& bitmap = m_bitmaps[resourceId];
      if (!bitmap) bitmap.reset(LoadImageW(m_instance, name, IMAGE_BITMAP, 0, 0, 0));
      SendMessageW(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap.get()));
    }
  });
}

// Loads the system cursor only to see whether it exists.
bool Win32Host::HasCursor(CursorShape shape) { return LoadCursorW(nullptr, CursorResource(shape)) != nullptr; }

void Win32Host::ApplyCursor(std::optional<CursorShape> shape) {
  // While any wait level is active, every request shows Wait instead.
  if (m_waitCursorDepth > 0) shape = CursorShape::Wait;
  ::SetCursor(LoadCursorW(nullptr, CursorResource(shape.value_or(CursorShape::Arrow))));
}

void Win32Host::SetCursor(CursorShape shape) {
  UiCall([=, this] { ApplyCursor(shape); });
}

void Win32Host::BeginWaitCursor() {
  UiCall([this] {
    // Calls nest: each Begin adds one level, and only the End that brings the count back to zero
    // restores the cursor.
    ++m_waitCursorDepth;
    ApplyCursor(CursorShape::Wait);
  });
}

void Win32Host::EndWaitCursor() {
  UiCall([this] {
    // An unmatched End does not take the count below zero.
    if (m_waitCursorDepth > 0) --m_waitCursorDepth;
    if (m_waitCursorDepth > 0) return;
    // The window under the pointer chooses the cursor again, as after any move.
    POINT pointer{};
    GetCursorPos(&pointer);
    if (const HWND under = WindowFromPoint(pointer)) {
      // Asks that window to choose its own cursor as after a mouse move over its client area.
      SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    } else {
      ApplyCursor(std::nullopt);
    }
  });
}

void Win32Host::AddTool(ControlId control, std::string_view text, Rect /*client*/) {
  // The text is converted on the calling thread and kept in the lambda; mutable because lpszText
  // takes a non-const pointer into it.
  UiCall([this, control, value = WindowTextToWide(text)]() mutable {
    const HWND window = WindowOf(control);
    if (!window) return;
    // Created on the first tool and reused for all later ones.
    if (!m_tooltip) {
      // Owned by the dialog: it goes when the dialog goes.
      m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_window, nullptr, m_instance, nullptr);
    }
    // The whole control is the tool, so the tip follows it when the control is refitted.
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;  // understood by every version of the control
    // TTF_IDISHWND makes uId the control's window, and TTF_SUBCLASS lets the tooltip watch that
    // window's mouse messages itself.
    tool.uFlags = TTF_SUBCLASS | TTF_IDISHWND;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    tool.lpszText = value.data();
    SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  });
}

void Win32Host::UpdateTipText(ControlId control, std::string_view text) {
  UiCall([this, control, value = WindowTextToWide(text)]() mutable {
    const HWND window = WindowOf(control);
    // Does nothing when no tool was ever added.
    if (!window || !m_tooltip) return;
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = m_window;
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    tool.lpszText = value.data();
    SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  });
}

}  // namespace platform
