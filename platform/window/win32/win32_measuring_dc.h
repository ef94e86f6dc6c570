// A window's device context for measuring text in a font, given back on every path.
#pragma once

#include "platform/win32/windows_api.h"

namespace platform {

class MeasuringDc {
 public:
  // `font`: nullptr for the window's own font, or the system font where it has none.
  explicit MeasuringDc(HWND window, HFONT font = nullptr) : m_window(window), m_dc(GetDC(window)) {
    if (!font) font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    m_previous = SelectObject(m_dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  }
  ~MeasuringDc() {
    SelectObject(m_dc, m_previous);
    ReleaseDC(m_window, m_dc);
  }
  MeasuringDc(const MeasuringDc&) = delete;
  MeasuringDc& operator=(const MeasuringDc&) = delete;
  [[nodiscard]] HDC Get() const { return m_dc; }

 private:
  HWND m_window;
  HDC m_dc;
  HGDIOBJ m_previous;
};

}  // namespace platform
