/*
 * Tests CHyperLink on the headless window host. A one-control dialog's static is subclassed; then
 * the tests drive pointer moves, hot-tracking ticks, clicks and cursor requests through the host.
 * They read back the control's colours, font, rectangle, text and tooltip, and what the link asked
 * the shell to open. The fixture points XDG_CONFIG_HOME at a sandbox, sets BROWSER, and installs a
 * recording shell for each test. LinkDialog notices the pointer leaving only through the link's
 * timer (id 100, period 100), which it fires by advancing its clock by 100 and firing due timers.
 */
#include "link/hyperlink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/window/headless/window_headless.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace {

using platform::ControlClass;
using platform::ControlColors;
using platform::ControlId;
using platform::CursorShape;
using platform::DialogTemplate;
using platform::Font;
using platform::HeadlessHost;
using platform::Point;
using platform::Rect;
namespace style = platform::style;

constexpr ControlId kLink = 1004;
// Expected text colours: kBlue when the link is neither hot nor visited, kRed while the pointer is
// over it, and kPurple once it is clicked and not hot.
constexpr platform::Color kBlue = platform::Rgb(0, 0, 238);
constexpr platform::Color kPurple = platform::Rgb(85, 26, 139);
constexpr platform::Color kRed = platform::Rgb(255, 0, 0);
constexpr const char* kUrl = "http://reload.example/page.html";
// The dialog's line: centred, without the notify style.
constexpr std::uint32_t kLinkStyle = style::kVisible | style::kGroup | style::kStaticCenter;

// These differ only in the underline flag; the underline test compares the control's font to them.
const Font kPlain{"Sans", 13, 400, false};
const Font kUnderlined{"Sans", 13, 400, true};

// Stands in for the desktop: records what the link asks it to start.
class RecordingShell final : public platform::Shell {
 public:
  // Each entry reads "open <target> show <n>" or "exec <command> show <n>", which the tests search
  // for substrings.
  std::vector<std::string> calls;

  std::intptr_t Open(const std::string& fileOrUrl, int show) override {
    calls.push_back("open " + fileOrUrl + " show " + std::to_string(show));
    return platform::shell_result::kStarted;
  }
  std::uint32_t WinExec(const std::string& commandLine, int show) override {
    calls.push_back("exec " + commandLine + " show " + std::to_string(show));
    return platform::shell_result::kStarted;
  }
  bool HasOpener() override { return true; }
};

// A dialog with one static control, its link, and the pointer driven over and off it.
struct LinkDialog {
  // The defaults give the dialog's centred static without the notify style, captioned "Click
  // here", with kUrl set before subclassing. Setting urlBeforeSubclassing to nullopt leaves the
  // URL unset.
  struct Options {
    std::uint32_t style = kLinkStyle;
    std::string caption = "Click here";
    std::optional<std::string> urlBeforeSubclassing = kUrl;
    bool handCursor = true;
  };

  // The hand-cursor choice is made before the dialog opens. The URL is set before Subclass, so at
  // that point it is only stored, with no tooltip yet.
  explicit LinkDialog(const Options& options) {
    DialogTemplate dialog;
    dialog.caption = "Dialog";
    dialog.dialogUnits = {314, 127};
    dialog.controls = {{kLink, ControlClass::Static, options.caption, options.style, {0, 113, 313, 122}}};
    host.SetHasHandCursor(options.handCursor);
    host.Open(dialog, handler);
    if (options.urlBeforeSubclassing) link.SetTargetUrl(*options.urlBeforeSubclassing);
  }
  void Subclass() { ASSERT_TRUE(link.SubclassDlgItem(kLink, host)); }

  // The integer centre of the control's window rectangle, e.g. {10, 20, 40, 33} gives (25, 26).
  [[nodiscard]] Point Inside() {
    const Rect window = host.GetWindowRect(kLink);
    return {(window.left + window.right) / 2, (window.top + window.bottom) / 2};
  }
  // Five pixels right of and below the bottom-right corner, and so off the control.
  [[nodiscard]] Point Outside() {
    const Rect window = host.GetWindowRect(kLink);
    return {window.right + 5, window.bottom + 5};
  }
  void Hover() { host.MovePointer(kLink, Inside()); }
  // The pointer is at `where` when the next hot-tracking tick comes.
  void TickWithPointer(Point where) {
    // The position is set first, so the timer handler reads it. Advancing by 100 makes the hot
    // timer, whose period is 100, due.
    host.SetMessagePos(where);
    clock.Advance(100);
    host.FireDueTimers();
  }
  // Leaving is a tick with the pointer outside, not a move: the link notices it only on its timer.
  void Leave() { TickWithPointer(Outside()); }

  [[nodiscard]] std::optional<platform::Color> TextColor() { return host.ColorsFor(kLink).text; }
  // All three must match: control kLink, id 100 and period 100.
  [[nodiscard]] bool HotTimerRunning() const {
    for (const HeadlessHost::Timer& timer : host.Timers()) {
      if (timer.control == kLink && timer.id == 100 && timer.period == 100) return true;
    }
    return false;
  }
  [[nodiscard]] const HeadlessHost::ControlState& State() const { return host.Control(kLink); }

  kestrel::test::FakeClock clock;
  HeadlessHost host;
  platform::DialogHandler handler;
  CHyperLink link;  // after the host: released before it
};

// No test reaches a real browser or the user's settings.
class HyperLinkTest : public testing::Test {
 protected:
  kestrel::test::Sandbox m_sandbox;
  // Declared after m_sandbox so that the sandbox path exists when this is built. Members are
  // destroyed in reverse, so the shell override ends before m_shell goes away.
  kestrel::test::ScopedEnv m_config{"XDG_CONFIG_HOME", m_sandbox.Path().c_str()};
  kestrel::test::ScopedEnv m_browser{"BROWSER", "browser-stand-in %1"};
  RecordingShell m_shell;
  platform::ScopedShellOverride m_shellOverride{m_shell};
};

// Each step acts, then checks the colour and whether the hot timer runs, tagging failures with the
// step index.
TEST_F(HyperLinkTest, ColoursFollowHoverLeaveClickAndVisited) {
  LinkDialog dialog({});
  dialog.Subclass();
  enum class Step { None, Hover, TickInside, Leave, Click };
  struct Case {
    Step step;
    platform::Color color;
    bool timerRunning;
  };
  const Case steps[] = {
      {Step::None, kBlue, false},
      {Step::Hover, kRed, true},
      {Step::TickInside, kRed, true},
      {Step::Leave, kBlue, false},
      {Step::Hover, kRed, true},
      // Still over the link: visited until the pointer moves again; the timer keeps polling.
      {Step::Click, kPurple, true},
      {Step::TickInside, kPurple, true},
      {Step::Hover, kRed, true},
      {Step::Leave, kPurple, false},
      {Step::Hover, kRed, true},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    switch (steps[i].step) {
      case Step::None: break;
      case Step::Hover: dialog.Hover(); break;
      case Step::TickInside: dialog.TickWithPointer(dialog.Inside()); break;
      case Step::Leave: dialog.Leave(); break;
      case Step::Click: dialog.host.Click(kLink); break;
    }
    EXPECT_EQ(dialog.TextColor(), steps[i].color) << "step " << i;
    EXPECT_EQ(dialog.HotTimerRunning(), steps[i].timerRunning) << "step " << i;
  }
  // After the steps, the link's colours ask for transparent text and no background, and the host
  // reports the background erase as handled.
  const ControlColors colors = dialog.host.ColorsFor(kLink);
  EXPECT_TRUE(colors.transparentText);
  EXPECT_EQ(colors.background, ControlColors::Background::None);
  EXPECT_TRUE(dialog.host.EraseBackground(kLink));
}

// Before subclassing, a click on a static without the notify style reaches no one. Afterwards a
// click opens kUrl with show value 5, repaints the control and marks it visited. A second click
// opens it again.
TEST_F(HyperLinkTest, ClickOnAStaticWithoutNotifyStyleOpensTheUrlAndRepaints) {
  LinkDialog dialog({});
  ASSERT_EQ(dialog.State().style & style::kStaticNotify, 0u);
  dialog.host.Click(kLink);
  EXPECT_TRUE(m_shell.calls.empty());

  dialog.Subclass();
  const int invalidations = dialog.State().invalidations;
  dialog.host.Click(kLink);
  ASSERT_EQ(m_shell.calls.size(), 1u);
  EXPECT_NE(m_shell.calls[0].find(kUrl), std::string::npos) << m_shell.calls[0];
  EXPECT_NE(m_shell.calls[0].find(" show 5"), std::string::npos) << m_shell.calls[0];
  EXPECT_GT(dialog.State().invalidations, invalidations);
  EXPECT_EQ(dialog.TextColor(), kPurple);

  dialog.host.Click(kLink);
  EXPECT_EQ(m_shell.calls.size(), 2u);
}

TEST_F(HyperLinkTest, UnderlineModesChooseTheFontSentOnEnteringAndLeaving) {
  struct Case {
    int mode;
    Font afterApply;
    int sentByApply;
    Font whileHot;
    int sentOnEnter;
    Font afterLeaving;
    int sentOnLeaving;
  };
  // Mode -1 is the start mode: the control keeps the dialog's font until the pointer enters.
  const Case cases[] = {
      {-1, kPlain, 0, kUnderlined, 1, kPlain, 1},
      {0, kPlain, 1, kPlain, 0, kPlain, 1},
      {1, kUnderlined, 1, kUnderlined, 0, kUnderlined, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    LinkDialog dialog({});
    dialog.Subclass();
    // Counts the change in the control's redraws counter around an action; the table reads it as
    // fonts sent. For example, mode 0 sends one font on applying and one on leaving, none on
    // entering, and stays plain.
    auto fontsSentBy = [&](auto&& action) {
      const int before = dialog.State().redraws;
      action();
      return dialog.State().redraws - before;
    };

    EXPECT_EQ(fontsSentBy([&] { dialog.link.ApplyUnderlineMode(c.mode); }), c.sentByApply);
    EXPECT_EQ(dialog.State().font, c.afterApply);
    EXPECT_EQ(fontsSentBy([&] { dialog.Hover(); }), c.sentOnEnter);
    EXPECT_EQ(dialog.State().font, c.whileHot);
    EXPECT_EQ(fontsSentBy([&] { dialog.Leave(); }), c.sentOnLeaving);
    EXPECT_EQ(dialog.State().font, c.afterLeaving);

    // The current mode again: no font, no repaint.
    const int invalidations = dialog.State().invalidations;
    // Reapplying the current mode must send no font and cause no invalidation.
    EXPECT_EQ(fontsSentBy([&] { dialog.link.ApplyUnderlineMode(c.mode); }), 0);
    EXPECT_EQ(dialog.State().invalidations, invalidations);
    EXPECT_EQ(dialog.State().font, c.afterLeaving);
  }
}

// Each edge moves inward by half the difference between the old size and the caption's size,
// truncated toward zero. For example, "centre, odd difference": width 201 − 30 = 171, half 85,
// gives 10+85 = 95 and 211−85 = 126. "Centre image" does the same vertically: height 20 − 13 = 7,
// half 3, gives 23..37. Other sides keep their edge and take the caption's size.
TEST_F(HyperLinkTest, FittingKeepsTheEdgeOrCentreTheAlignmentNames) {
  // The caption "abcde" measures 30 x 13 pixels on the headless host. Rectangles are in the
  // dialog's client coordinates; the dialog itself is not at the screen's origin.
  struct Case {
    const char* name;
    std::uint32_t alignment;
    Rect before;
    Rect after;
  };
  const Case cases[] = {
      {"left", 0, {10, 20, 210, 40}, {10, 20, 40, 33}},
      {"right", style::kStaticRight, {10, 20, 210, 40}, {180, 20, 210, 33}},
      {"centre", style::kStaticCenter, {10, 20, 210, 40}, {95, 20, 125, 33}},
      {"centre, odd difference", style::kStaticCenter, {10, 20, 211, 40}, {95, 20, 126, 33}},
      // Growing by an odd amount: the half is truncated toward zero, not rounded down.
      {"centre, growing", style::kStaticCenter, {10, 20, 31, 40}, {6, 20, 35, 33}},
      {"left, centre image", style::kStaticCenterImage, {10, 20, 210, 40}, {10, 23, 40, 37}},
      {"right, centre image", style::kStaticRight | style::kStaticCenterImage, {10, 20, 210, 40}, {180, 23, 210, 37}},
      {"centre, centre image", style::kStaticCenter | style::kStaticCenterImage, {10, 20, 210, 41}, {95, 24, 125, 37}},
      {"centre image, growing", style::kStaticCenterImage, {10, 20, 210, 24}, {10, 16, 40, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkDialog dialog({.style = style::kVisible | c.alignment, .caption = "abcde"});
    // The dialog is moved away from the origin, so an expected rectangle only matches if the link
    // works in client coordinates.
    dialog.host.SetWindowPos(platform::kDialogWindow, {100, 50, 600, 300});
    dialog.host.SetWindowPos(kLink, c.before);
    dialog.Subclass();
    EXPECT_EQ(dialog.State().windowRect, c.after);

    // A new URL refits to the caption, not to the URL.
    dialog.link.SetTargetUrl("http://a.much.longer.example/url");
    EXPECT_EQ(dialog.State().windowRect, c.after);
  }
}

TEST_F(HyperLinkTest, UrlAndCaptionDefaultToEachOther) {
  struct Case {
    std::optional<std::string> urlBefore;
    std::string caption;
    std::string url;  // shown as the tooltip
    std::string captionAfter;
  };
  // An unset URL takes the caption and an empty caption takes the URL; with both empty, both stay
  // empty. The tooltip shows the URL once the link is subclassed.
  const Case cases[] = {
      {std::nullopt, "Click here", "Click here", "Click here"},
      {kUrl, "", kUrl, kUrl},
      {std::nullopt, "", "", ""},
      {kUrl, "Click here", kUrl, "Click here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("caption '" + c.caption + "', url " + c.urlBefore.value_or("unset"));
    LinkDialog dialog({.caption = c.caption, .urlBeforeSubclassing = c.urlBefore});
    // Before subclassing the URL is only stored.
    EXPECT_EQ(dialog.State().tooltip, std::nullopt);
    EXPECT_EQ(dialog.State().text, c.caption);
    dialog.Subclass();
    EXPECT_EQ(dialog.State().tooltip, c.url);
    EXPECT_EQ(dialog.State().text, c.captionAfter);
  }
}

TEST_F(HyperLinkTest, SetTargetUrlAfterSubclassingUpdatesTheTooltip) {
  LinkDialog dialog({.urlBeforeSubclassing = std::nullopt});
  dialog.Subclass();
  dialog.link.SetTargetUrl(kUrl);
  EXPECT_EQ(dialog.State().tooltip, kUrl);
  EXPECT_EQ(dialog.State().text, "Click here");
  dialog.host.Click(kLink);
  ASSERT_EQ(m_shell.calls.size(), 1u);
  EXPECT_NE(m_shell.calls[0].find(kUrl), std::string::npos) << m_shell.calls[0];
}

TEST_F(HyperLinkTest, HandCursorOnlyWhenThePlatformHasOne) {
  // With no hand cursor, SetCursorOver reports false and the Wait cursor set before stays.
  for (const bool available : {true, false}) {
    SCOPED_TRACE(available ? "hand cursor" : "no hand cursor");
    LinkDialog dialog({.handCursor = available});
    dialog.Subclass();
    dialog.host.SetCursor(CursorShape::Wait);
    EXPECT_EQ(dialog.host.SetCursorOver(kLink), available);
    EXPECT_EQ(dialog.host.CurrentCursor(), available ? CursorShape::Hand : CursorShape::Wait);
  }
}

TEST_F(HyperLinkTest, DestroyingTheWindowOrTheLinkStopsTrackingAndReleasesTheControl) {
  for (const bool destroyWindow : {true, false}) {
    SCOPED_TRACE(destroyWindow ? "DestroyWindow" : "destructor");
    LinkDialog dialog({});
    std::optional<CHyperLink> link;
    // An optional lets the destructor run while the dialog still lives. Either way, the timer must
    // stop, the control's handler must be cleared, and a later hover or click must open nothing.
    link.emplace();
    ASSERT_TRUE(link->SubclassDlgItem(kLink, dialog.host));
    dialog.Hover();
    ASSERT_TRUE(dialog.HotTimerRunning());
    if (destroyWindow) {
      EXPECT_TRUE(link->DestroyWindow());
    } else {
      link.reset();
    }
    EXPECT_FALSE(dialog.HotTimerRunning());
    EXPECT_EQ(dialog.State().handler, nullptr);
    dialog.Hover();
    dialog.host.Click(kLink);
    EXPECT_TRUE(m_shell.calls.empty());
  }
}

TEST_F(HyperLinkTest, SubclassingNeedsAnExistingControlAndHappensOnce) {
  LinkDialog dialog({});
  CHyperLink other;
  // 4711 is not in the template, so subclassing fails. A second subclass of kLink also fails and
  // leaves the first link as the handler.
  EXPECT_FALSE(other.SubclassDlgItem(4711, dialog.host));
  dialog.Subclass();
  EXPECT_FALSE(dialog.link.SubclassDlgItem(kLink, dialog.host));
  EXPECT_EQ(dialog.State().handler, &dialog.link);
}

}  // namespace
