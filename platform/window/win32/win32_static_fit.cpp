/*
 * Places a text static whose requested rectangle reaches outside the dialog's client area, and
 * tests which of its points lie over its drawn caption. TextLayoutOf reads the control's class and
 * style into a TextLayout, or gives nothing for a control that is not a text static, and both
 * public functions branch on that result. FitControlIntoDialog slides or clips the rectangle and,
 * for a wrapping static, measures the wrapped caption with DrawTextW to size the control.
 * IsOverStaticText rebuilds the caption's lines word by word with LinesOf and checks the point
 * against the line under it. All measuring goes through a MeasuringDc holding the control's own
 * font, so the widths match what the static paints.
 */
#include "platform/window/win32/win32_static_fit.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/win32/win32_measuring_dc.h"

namespace platform {
namespace {

enum class Align { kLeft, kCenter, kRight };

// How a static draws its caption; nothing for an image static or any other control.
struct TextLayout {
  Align align = Align::kLeft;
  bool wraps = false;
  bool centredVertically = false;
  // DT_NOPREFIX when the static shows '&' literally, else zero; every measuring DrawTextW call
  // gets it, so that measured widths match the painted ones.
  UINT prefix = 0;
};

// Only the class name "Static" counts, compared without case; a longer class name is cut to the
// 16-character buffer and so never matches.
std::optional<TextLayout> TextLayoutOf(HWND control) {
  wchar_t name[16] = L"";
  GetClassNameW(control, name, static_cast<int>(std::size(name)));
  if (_wcsicmp(name, L"Static") != 0) return std::nullopt;
  const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  TextLayout layout;
  layout.prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
  // Such a static draws one line, centred between its top and bottom.
  layout.centredVertically = (style & SS_CENTERIMAGE) != 0;
  // SS_LEFT, SS_CENTER and SS_RIGHT go on to set wrapping; SS_LEFTNOWORDWRAP and SS_SIMPLE return
  // at once as left-aligned lines that never wrap; any other type, such as image statics, gives
  // nothing.
  switch (style & SS_TYPEMASK) {
    case SS_LEFT:
      break;
    case SS_CENTER:
      layout.align = Align::kCenter;
      break;
    case SS_RIGHT:
      layout.align = Align::kRight;
      break;
    case SS_LEFTNOWORDWRAP:
    case SS_SIMPLE:
      return layout;
    default:
      return std::nullopt;
  }
  // A vertically centred static draws one line, so it does not wrap even when its type would.
  layout.wraps = !layout.centredVertically;
  return layout;
}

std::wstring CaptionOf(HWND control) {
  // One extra character for the terminating null; the string is then cut to the count
  // GetWindowTextW actually copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The extent of `text` as the static draws it: on one line, or broken into lines `width` wide.
SIZE DrawnExtent(HDC dc, std::wstring_view text, int width, UINT flags) {
  // With DT_SINGLELINE and width 0, DrawTextW widens the rectangle to the text; with DT_WORDBREAK,
  // the right edge sets the break width and the rectangle comes back with the widest line and the
  // total height.
  RECT rect{0, 0, width, 0};
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_EXPANDTABS | flags);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

int LineWidth(HDC dc, std::wstring_view line, UINT prefix) {
  return DrawnExtent(dc, line, 0, DT_SINGLELINE | prefix).cx;
}

// The caption's lines as word breaking draws them: each as many words as fit in `width` (a
// longer word alone), broken at spaces, which then show on neither line; a line break always.
std::vector<std::wstring_view> LinesOf(HDC dc, std::wstring_view text, int width, UINT prefix) {
  std::vector<std::wstring_view> lines;
  for (;;) {
    // A missing '\n' gives npos, which becomes text.size(), so the last segment runs to the end.
    const std::size_t lineEnd = std::min(text.find(L'\n'), text.size());
    std::wstring_view rest = text.substr(0, lineEnd);
    // A CRLF break leaves a '\r' that the static does not draw.
    if (!rest.empty() && rest.back() == L'\r') rest.remove_suffix(1);
    do {
      // fit starts at the end of the first word, after any leading spaces, so a line always holds
      // at least one word, however wide; an all-space segment is taken whole.
      const std::size_t firstWord = rest.find_first_not_of(L' ');
      std::size_t fit = std::min(rest.find(L' ', firstWord == std::wstring_view::npos ? rest.size() : firstWord),
                                 rest.size());
      // Grows the line one word at a time while the prefix up to the next word's end still fits:
      // with width 50, words 15 wide and spaces 5, "aa bb" (35) fits and "aa bb cc" (55) does not,
      // so the line is "aa bb".
      while (fit < rest.size()) {
        const std::size_t nextWord = rest.find_first_not_of(L' ', fit);
        if (nextWord == std::wstring_view::npos) break;
        const std::size_t end = std::min(rest.find(L' ', nextWord), rest.size());
        if (LineWidth(dc, rest.substr(0, end), prefix) > width) break;
        fit = end;
      }
      lines.push_back(rest.substr(0, fit));
      rest.remove_prefix(fit);
      // The spaces at the break belong to neither line.
      rest.remove_prefix(std::min(rest.find_first_not_of(L' '), rest.size()));
    } while (!rest.empty());
    if (lineEnd == text.size()) return lines;
    // Steps past the '\n' to the next segment.
    text.remove_prefix(lineEnd + 1);
  }
}

}  // namespace

Rect FitControlIntoDialog(HWND control, Rect requested, SIZE client) {
  // A control already within the client's width comes back unchanged, even if it reaches below the
  // dialog.
  if (requested.left >= 0 && requested.right <= client.cx) return requested;
  const std::optional<TextLayout> text = TextLayoutOf(control);
  Rect rect = requested;
  // A non-text control, or a centred text no wider than the client, keeps its size and slides to
  // the nearer edge: with client 300 and requested 280..320, shift is -20, giving 260..300.
  if ((!text || text->align == Align::kCenter) && requested.Width() <= client.cx) {
    const int shift = rect.left < 0 ? -rect.left : client.cx - rect.right;
    rect.left += shift;
    rect.right += shift;
    return rect;
  }
  // Otherwise the control is clipped to the client's width; a non-text or non-wrapping control
  // stops here.
  rect.left = std::max(rect.left, 0);
  rect.right = std::min(rect.right, static_cast<int>(client.cx));
  if (!text || !text->wraps) return rect;

  RECT window{};
  RECT inner{};
  ::GetWindowRect(control, &window);
  ::GetClientRect(control, &inner);
  // The border width outside the client area is taken off the width the text may use, and added
  // back to the control's size.
  const int frameX = (window.right - window.left) - inner.right;
  const int frameY = (window.bottom - window.top) - inner.bottom;
  SIZE lines{};
  {
    const MeasuringDc dc(control);
    // The text wraps at the clipped width, giving its widest line and total height.
    lines = DrawnExtent(dc.Get(), CaptionOf(control), rect.Width() - frameX, DT_WORDBREAK | text->prefix);
  }
  // As wide as the longest line, so the control is no wider than its text.
  const int width = std::min(rect.Width(), static_cast<int>(lines.cx) + frameX);
  // The narrowed control keeps the side its text is aligned to. A centred one splits the freed
  // width: rect 0..300 with width 200 becomes 50..250.
  switch (text->align) {
    case Align::kLeft:
      rect.right = rect.left + width;
      break;
    case Align::kCenter:
      rect.left += (rect.Width() - width) / 2;
      rect.right = rect.left + width;
      break;
    case Align::kRight:
      rect.left = rect.right - width;
      break;
  }
  // The control is never shorter than requested, and grows taller when the wrapped lines need it.
  rect.bottom = rect.top + std::max(requested.Height(), static_cast<int>(lines.cy) + frameY);
  // below is how far the bottom passes the client's bottom, capped at top so the control never
  // moves above 0: with client.cy 200 and rect 150..240, below is 40 and the rect becomes
  // 110..200.
  const int below = std::min(rect.bottom - static_cast<int>(client.cy), rect.top);
  if (below > 0) {
    rect.top -= below;
    rect.bottom -= below;
  }
  return rect;
}

// Lines are stacked from top, each tmHeight tall, so the line under the point is (y - top) /
// tmHeight; the point must then fall within that line's aligned horizontal span.
bool IsOverStaticText(HWND control, POINT point) {
  const std::optional<TextLayout> text = TextLayoutOf(control);
  if (!text) return true;
  RECT client{};
  ::GetClientRect(control, &client);
  const MeasuringDc dc(control);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.Get(), &metrics);
  const std::wstring caption = CaptionOf(control);
  const std::vector<std::wstring_view> lines =
      text->wraps ? LinesOf(dc.Get(), caption, client.right, text->prefix) : std::vector<std::wstring_view>{caption};
  // A vertically centred line: client height 30 and tmHeight 16 put its top at 7.
  const int top = text->centredVertically ? (client.bottom - metrics.tmHeight) / 2 : 0;
  // A point above the text is outside it, and so is any point when the font reports no height,
  // which would otherwise divide by zero.
  if (point.y < top || metrics.tmHeight <= 0) return false;
  const auto index = static_cast<std::size_t>((point.y - top) / metrics.tmHeight);
  if (index >= lines.size()) return false;
  const int width = LineWidth(dc.Get(), lines[index], text->prefix);
  int left = 0;
  switch (text->align) {
    case Align::kLeft:
      break;
    case Align::kCenter:
      left = (client.right - width) / 2;
      break;
    case Align::kRight:
      left = client.right - width;
      break;
  }
  return point.x >= left && point.x < left + width;
}

}  // namespace platform
