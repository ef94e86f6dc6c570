#include "link/hyperlink.h"

#include <utility>

#include "link/open_url.h"
#include "platform/shell.h"

namespace {

constexpr unsigned kHotPollMilliseconds = 100;

}  // namespace

CHyperLink::~CHyperLink() { ReleaseWindow(); }

bool CHyperLink::SubclassDlgItem(platform::ControlId nID, platform::WindowHost& host) {
  if (m_wnd || !host.HasControl(nID)) return false;
  m_wnd = platform::Window(&host, nID);
  host.SetHandler(nID, this);
  PreSubclassWindow();
  return true;
}

void CHyperLink::PreSubclassWindow() {
  // Statics report clicks only with the notify style; templates often leave it out.
  Host().SetStyle(Id(), Host().GetStyle(Id()) | platform::style::kStaticNotify);

  // URL and caption default to each other.
  if (m_strTargetUrl.empty()) m_strTargetUrl = m_wnd.GetWindowText();
  if (m_wnd.GetWindowText().empty()) m_wnd.SetWindowText(m_strTargetUrl);

  std::optional<platform::Font> font = Host().GetFont(Id());
  if (!font) font = Host().DefaultGuiFont();
  if (font) {
    m_fontPlain = *font;
    m_fontUnderlined = *font;
    m_fontUnderlined->underline = true;
  }

  FitWindowToText();
  LoadHandCursor();
  // Mode -1 is already set, so the control keeps the dialog's font until the pointer enters.
  ApplyUnderlineMode(-1);

  Host().AddTool(Id(), m_strTargetUrl, Host().GetClientRect(Id()));
  m_bTipCreated = true;
}

void CHyperLink::SetTargetUrl(std::string strUrl) {
  m_strTargetUrl = std::move(strUrl);
  if (!m_wnd) return;
  FitWindowToText();
  if (m_bTipCreated) Host().UpdateTipText(Id(), m_strTargetUrl);
}

void CHyperLink::MarkVisited(bool bVisited) {
  m_bVisited = bVisited;
  if (m_wnd) Host().Invalidate(Id(), true);
}

void CHyperLink::ApplyUnderlineMode(int nMode) {
  if (nMode == m_nUnderlineMode) return;
  if (m_wnd) {
    Host().SetFont(Id(), nMode == 1 ? m_fontUnderlined : m_fontPlain, true);
    Host().Invalidate(Id(), true);
  }
  m_nUnderlineMode = nMode;
}

bool CHyperLink::DestroyWindow() {
  ReleaseWindow();
  return true;
}

void CHyperLink::ReleaseWindow() {
  if (!m_wnd) return;
  Host().KillTimer(Id(), m_nHotTimerId);
  Host().SetHandler(Id(), nullptr);
  m_wnd = platform::Window();
  m_bTipCreated = false;
}

void CHyperLink::CtlColor(platform::ControlColors& colors) const {
  colors.text = m_bHot ? m_clrHot : (m_bVisited ? m_clrVisited : m_clrLink);
  colors.transparentText = true;
  colors.background = platform::ControlColors::Background::None;
}

bool CHyperLink::OnEraseBkgnd() { return true; }

bool CHyperLink::OnSetCursor() {
  if (!m_hHandCursor) return false;
  Host().SetCursor(*m_hHandCursor);
  return true;
}

void CHyperLink::OnMouseMove(platform::Point /*point*/) {
  if (m_bHot) return;
  m_bHot = true;
  if (m_nUnderlineMode == -1) Host().SetFont(Id(), m_fontUnderlined, true);
  Host().Invalidate(Id(), true);
  // The control hears no "pointer left" event; polling finds it.
  Host().SetTimer(Id(), m_nHotTimerId, kHotPollMilliseconds);
}

void CHyperLink::OnTimer(unsigned /*nIDEvent*/) {
  const platform::Point point = Host().ScreenToClient(Id(), Host().GetMessagePos());
  if (Host().GetClientRect(Id()).Contains(point)) return;
  m_bHot = false;
  Host().KillTimer(Id(), m_nHotTimerId);
  if (m_nUnderlineMode != 1) Host().SetFont(Id(), m_fontPlain, true);
  Host().Invalidate(Id(), true);
}

void CHyperLink::OnLinkClicked() {
  // The hot timer keeps running: its next tick outside restores the plain font.
  m_bHot = false;
  OpenUrlInBrowser(m_strTargetUrl.c_str(), nullptr, platform::kShowWindow);
  m_bVisited = true;
  MarkVisited(true);
}

void CHyperLink::FitWindowToText() {
  if (!m_wnd || !m_bFitToText) return;

  platform::Rect window = Host().GetWindowRect(Id());
  const platform::Rect client = Host().GetClientRect(Id());
  // SetWindowPos places a control in its dialog's client coordinates.
  const platform::Point topLeft = Host().ScreenToClient(platform::kDialogWindow, {window.left, window.top});
  const platform::Point bottomRight = Host().ScreenToClient(platform::kDialogWindow, {window.right, window.bottom});
  window = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};

  // Measured with the underlined font, the one the caption shows while hot.
  const platform::Size text = Host().MeasureText(Id(), m_wnd.GetWindowText(), m_fontUnderlined);
  // Whatever the window has beyond its client area (a border) is kept.
  const int width = text.cx + (window.Width() - client.Width());
  const int height = text.cy + (window.Height() - client.Height());

  const std::uint32_t style = Host().GetStyle(Id());
  if (style & platform::style::kStaticCenterImage) {
    const int d = (window.Height() - height) / 2;
    window.top += d;
    window.bottom -= d;
  } else {
    window.bottom = window.top + height;
  }
  if (style & platform::style::kStaticCenter) {
    const int d = (window.Width() - width) / 2;
    window.left += d;
    window.right -= d;
  } else if (style & platform::style::kStaticRight) {
    window.left = window.right - width;
  } else {
    window.right = window.left + width;
  }
  Host().SetWindowPos(Id(), window);
}

void CHyperLink::LoadHandCursor() {
  if (m_hHandCursor) return;
  if (Host().HasCursor(platform::CursorShape::Hand)) m_hHandCursor = platform::CursorShape::Hand;
}
