// The dialog's link line: a static control that shows a URL-like caption in link colours,
// underlines and turns red under the pointer, shows the hand cursor and the URL as tooltip,
// opens the URL in the browser on a click and then keeps a visited colour. The static control
// still paints its own caption; this handler chooses the colours and fonts it paints with.
#pragma once

#include <optional>
#include <string>

#include "platform/window.h"

class CHyperLink : public platform::WindowHandler {
 public:
  CHyperLink() = default;
  // Releases the subclassing when the owner did not: the host must never call a dead handler.
  ~CHyperLink() override;
  CHyperLink(const CHyperLink&) = delete;
  CHyperLink& operator=(const CHyperLink&) = delete;

  // Takes over the dialog's static control `nID` (the dialog's data exchange does this) and
  // makes it a link (PreSubclassWindow). False, doing nothing, when the dialog has no such
  // control or this link already has one.
  bool SubclassDlgItem(platform::ControlId nID, platform::WindowHost& host);

  // The URL a click opens, also the tooltip's text. With a control, the control is refitted
  // to its caption and the tooltip follows.
  void SetTargetUrl(std::string strUrl);
  void MarkVisited(bool bVisited);
  // -1: underlined only while hot; 0: never; 1: always.
  void ApplyUnderlineMode(int nMode);
  // Stops hot tracking and gives the control back to the dialog.
  virtual bool DestroyWindow();

 protected:
  virtual void PreSubclassWindow();

 private:
  // The control's events, under the names the link's design gives them.
  void OnControlColors(platform::ControlColors& colors) override { CtlColor(colors); }
  bool OnSetCursor() override;
  void OnMouseMove(platform::Point point) override;
  void OnTimer(unsigned nIDEvent) override;
  void OnClicked() override { OnLinkClicked(); }
  bool OnEraseBackground() override { return OnEraseBkgnd(); }

  void CtlColor(platform::ControlColors& colors) const;
  // The background is the plain button face: true, so no dialog brush shows through.
  bool OnEraseBkgnd();
  void OnLinkClicked();

  void FitWindowToText();
  void LoadHandCursor();
  // Ends hot tracking and hands the control's events back to the dialog.
  void ReleaseWindow();

  [[nodiscard]] platform::WindowHost& Host() const { return *m_wnd.Host(); }
  [[nodiscard]] platform::ControlId Id() const { return m_wnd.Id(); }

  platform::Color m_clrLink = platform::Rgb(0, 0, 238);
  platform::Color m_clrVisited = platform::Rgb(85, 26, 139);
  platform::Color m_clrHot = platform::Rgb(255, 0, 0);
  bool m_bHot = false;
  bool m_bVisited = false;
  int m_nUnderlineMode = -1;
  bool m_bFitToText = true;
  std::string m_strTargetUrl;
  std::optional<platform::Font> m_fontUnderlined;
  std::optional<platform::Font> m_fontPlain;
  std::optional<platform::CursorShape> m_hHandCursor;
  bool m_bTipCreated = false;
  unsigned m_nHotTimerId = 100;

  platform::Window m_wnd;  // null until subclassed
};
