// The dialog's and its controls' messages turned into the window layer's events.
#include <cwchar>

#include "platform/window/win32/win32_static_fit.h"
#include "platform/window/win32/window_win32.h"

namespace platform {
namespace {

constexpr UINT_PTR kControlSubclassId = 1;

bool IsStatic(HWND window) {
  wchar_t name[16] = L"";
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return _wcsicmp(name, L"Static") == 0;
}

Point PointOf(LPARAM lParam) {
  return {static_cast<short>(LOWORD(static_cast<DWORD>(lParam))),
          static_cast<short>(HIWORD(static_cast<DWORD>(lParam)))};
}

}  // namespace

BOOL CALLBACK Win32Host::SubclassChild(HWND child, LPARAM self) {
  SetWindowSubclass(child, &Win32Host::ControlProc, kControlSubclassId, static_cast<DWORD_PTR>(self));
  return TRUE;
}

INT_PTR CALLBACK Win32Host::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* host = reinterpret_cast<Win32Host*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    host->m_window = window;
    // Every control is subclassed once, so that a handler set later sees its messages.
    EnumChildWindows(window, &SubclassChild, lParam);
    return host->m_channel.Dialog()->OnInitDialog() ? TRUE : FALSE;
  }
  auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!host || !host->m_channel.IsOpen() || host->m_window != window) return FALSE;
  return host->OnDialogMessage(message, wParam, lParam);
}

INT_PTR Win32Host::OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const auto id = static_cast<ControlId>(static_cast<short>(LOWORD(wParam)));
      const auto control = reinterpret_cast<HWND>(lParam);
      if (control && IsStatic(control)) {
        if (HIWORD(wParam) == STN_CLICKED) {
          if (WindowHandler* handler = HandlerOf(id)) handler->OnClicked();
        }
        return TRUE;
      }
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      // Esc and the close box are Cancel only while a Cancel button, if any, is enabled: a
      // disabled Cancel means the dialog is already on its way out.
      if (const HWND cancel = GetDlgItem(m_window, kIdCancel); id == kIdCancel && cancel && !IsWindowEnabled(cancel)) {
        return TRUE;
      }
      m_channel.Dialog()->OnCommand(id);
      return TRUE;
    }
    case WM_CLOSE:
      SendMessageW(m_window, WM_COMMAND, MAKEWPARAM(kIdCancel, BN_CLICKED), 0);
      return TRUE;
    case WM_TIMER:
      m_channel.Dialog()->OnTimer(static_cast<unsigned>(wParam));
      return TRUE;
    case WM_MOUSEMOVE:
      m_channel.Dialog()->OnMouseMove(PointOf(lParam));
      return FALSE;
    case WM_ERASEBKGND:
      if (!m_channel.Dialog()->OnEraseBackground()) return FALSE;
      SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_SETCURSOR:
      if (m_waitCursorDepth == 0 && !m_channel.Dialog()->OnSetCursor()) return FALSE;
      if (m_waitCursorDepth > 0) ApplyCursor(CursorShape::Wait);
      SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(OnCtlColorStatic(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)));
    default:
      return FALSE;
  }
}

// The control's handler answers first, then the dialog's; nullptr leaves the platform's colours.
HBRUSH Win32Host::OnCtlColorStatic(HWND control, HDC dc) {
  const ControlId id = GetDlgCtrlID(control);
  ControlColors colors;
  if (WindowHandler* handler = HandlerOf(id)) handler->OnControlColors(colors);
  colors = m_channel.Dialog()->OnCtlColor(id, colors);
  if (colors == ControlColors{}) return nullptr;
  if (colors.text) SetTextColor(dc, *colors.text);
  if (colors.transparentText) SetBkMode(dc, TRANSPARENT);
  switch (colors.background) {
    case ControlColors::Background::None:
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case ControlColors::Background::Solid:
      SetBkColor(dc, colors.solidColor);
      return SolidBrush(colors.solidColor);
    case ControlColors::Background::Default:
      break;
  }
  SetBkColor(dc, GetSysColor(COLOR_3DFACE));
  return GetSysColorBrush(COLOR_3DFACE);
}

LRESULT CALLBACK Win32Host::ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR /*idSubclass*/, DWORD_PTR self) {
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, &Win32Host::ControlProc, kControlSubclassId);
    return DefSubclassProc(window, message, wParam, lParam);
  }
  return reinterpret_cast<Win32Host*>(self)->OnControlMessage(window, message, wParam, lParam);
}

LRESULT Win32Host::OnControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowHandler* handler = m_channel.IsOpen() ? HandlerOf(GetDlgCtrlID(window)) : nullptr;
  if (!handler) return DefSubclassProc(window, message, wParam, lParam);
  switch (message) {
    case WM_MOUSEMOVE:
      handler->OnMouseMove(PointOf(lParam));
      break;
    case WM_NCHITTEST: {
      // A caption wrapped onto a shorter last line is clickable over its text, not beside it.
      const LRESULT hit = DefSubclassProc(window, message, wParam, lParam);
      const Point screen = PointOf(lParam);
      POINT point{screen.x, screen.y};
      ::ScreenToClient(window, &point);
      return hit == HTCLIENT && !IsOverStaticText(window, point) ? HTTRANSPARENT : hit;
    }
    case WM_SETCURSOR:
      if (m_waitCursorDepth == 0 && handler->OnSetCursor()) return TRUE;
      break;
    case WM_ERASEBKGND:
      if (handler->OnEraseBackground()) {
        // Erased with the dialog's own background, so no stale caption shows through.
        RECT client{};
        ::GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_3DFACE));
        return TRUE;
      }
      break;
    case WM_TIMER:
      handler->OnTimer(static_cast<unsigned>(wParam));
      return 0;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace platform
