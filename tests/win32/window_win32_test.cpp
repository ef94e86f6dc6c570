// The Win32 dialog host on a real dialog (under Wine in CI, with an X server): the template
// becomes the controls it describes, and the layer's thread rules hold on top of the Win32
// message loop: a worker's sends and posts keep their order, sends are served by every loop
// (the modal loop, PumpMessages, a message box's own), and nothing waits for a dialog that is gone.
#include "platform/window/win32/window_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_template.h"
#include "app/resource_ids.h"
#include "link/hyperlink.h"

namespace {

using platform::ControlId;
using platform::Win32Host;

constexpr unsigned kStep = platform::kUserMessage + 7;

// A dialog handler whose init and messages run what the test gives it.
struct ScriptedDialog : platform::DialogHandler {
  std::function<void()> onInit;
  std::function<void(unsigned)> onMessage;
  bool OnInitDialog() override {
    if (onInit) onInit();
    return true;
  }
  void OnMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    if (onMessage) onMessage(message);
  }
};

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[256] = L"";
  GetWindowTextW(window, text, 256);
  return text;
}

// From `after` on, clicks OK in the message box titled `caption` whenever one shows, until
// `stop`: a box that should have ended by itself then fails its test instead of hanging it.
std::thread AnswerBox(const wchar_t* caption, std::chrono::milliseconds after, const std::atomic<bool>& stop) {
  return std::thread([caption, after, &stop] {
    const auto start = std::chrono::steady_clock::now();
    while (!stop) {
      if (std::chrono::steady_clock::now() - start < after) {
        Sleep(10);
        continue;
      }
      if (const HWND box = FindWindowW(L"#32770", caption)) PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      Sleep(10);
    }
  });
}

class Win32HostTest : public testing::Test {
 protected:
  Win32Host host{GetModuleHandleW(nullptr)};
  ScriptedDialog dialog;
  std::thread worker;
  void TearDown() override {
    if (worker.joinable()) worker.join();
  }
};

TEST_F(Win32HostTest, TheTemplateBecomesTheDialogItDescribes) {
  struct Expected {
    ControlId id;
    const wchar_t* className;
    const wchar_t* text;
    bool visible;
  };
  const Expected controls[] = {
      {platform::kIdCancel, L"Button", L"XXX Cancel", true},
      {IDC_BANNER, L"Static", L"", true},
      {IDC_STATUS_GROUP, L"Button", L"XXX Status:", true},
      {IDC_PROGRESS, L"msctls_progress32", L"Progress1", true},
      {IDC_STATUS, L"Static", L"Dloading list of servers...", true},
      {IDC_SAVE, L"Button", L"Save setup package for later reuse", false},
      {IDC_ARROW, L"Static", L"IDI_ARROW", false},
  };
  dialog.onInit = [&] {
    const HWND window = host.DialogWindow();
    EXPECT_EQ(TextOf(window), L"Quillon setup (download phase)");
    for (const Expected& control : controls) {
      const HWND item = GetDlgItem(window, control.id);
      ASSERT_NE(item, nullptr) << control.id;
      EXPECT_EQ(_wcsicmp(ClassOf(item).c_str(), control.className), 0) << control.id;
      EXPECT_EQ(TextOf(item), control.text) << control.id;
      EXPECT_EQ((GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE) != 0, control.visible) << control.id;
    }
    // The banner static names bitmap 177 by ordinal: the dialog manager loaded it.
    EXPECT_NE(SendMessageW(GetDlgItem(window, IDC_STATIC), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    EXPECT_TRUE(host.HasControl(IDC_HYPERLINK));
    EXPECT_FALSE(host.HasControl(4242));
    host.EndDialog(7);
  };
  EXPECT_EQ(host.RunModal(SetupLoaderDialogTemplate(), dialog), 7);
}

TEST_F(Win32HostTest, AWorkersTextsAndPostsArriveInTheOrderItMadeThem) {
  std::vector<std::string> seenAtPosts;
  dialog.onInit = [&] {
    worker = std::thread([&] {
      for (int i = 1; i <= 3; ++i) {
        for (int block = 0; block < 200; ++block) host.SetText(IDC_STATUS, "block " + std::to_string(block));
        host.SetText(IDC_STATUS, "step " + std::to_string(i));
        host.SetProgressPos(IDC_PROGRESS, i * 10);
        host.PostMessage(kStep, 0, 0);
      }
    });
  };
  dialog.onMessage = [&](unsigned message) {
    if (message != kStep) return;
    const HWND progress = GetDlgItem(host.DialogWindow(), IDC_PROGRESS);
    seenAtPosts.push_back(host.GetText(IDC_STATUS) + " at " + std::to_string(SendMessageW(progress, PBM_GETPOS, 0, 0)));
    if (seenAtPosts.size() == 3) host.EndDialog(1);
  };
  EXPECT_EQ(host.RunModal(SetupLoaderDialogTemplate(), dialog), 1);
  EXPECT_EQ(seenAtPosts, (std::vector<std::string>{"step 1 at 10", "step 2 at 20", "step 3 at 30"}));
}

TEST_F(Win32HostTest, PumpMessagesServesAWorkersSendsOutsideTheModalLoop) {
  std::atomic<bool> done{false};
  std::string read;
  dialog.onInit = [&] {
    worker = std::thread([&] {
      host.SetText(IDC_STATUS, "from the worker");
      read = host.GetText(IDC_STATUS);  // a send: waits for the UI thread
      done = true;
    });
    // Still inside WM_INITDIALOG: only PumpMessages can serve the worker now.
    for (int i = 0; i < 1000 && !done; ++i) {
      host.PumpMessages();
      Sleep(1);
    }
    host.EndDialog(1);
  };
  host.RunModal(SetupLoaderDialogTemplate(), dialog);
  EXPECT_TRUE(done);
  EXPECT_EQ(read, "from the worker");
}

TEST_F(Win32HostTest, AMessageBoxKeepsServingOtherThreadsWhileItIsOpen) {
  std::atomic<int> answer{0};
  std::atomic<bool> servedMeanwhile{false};
  dialog.onInit = [&] {
    worker = std::thread([&] {
      std::thread other([&] {
        // Sent while the worker's box is open: its loop serves this too.
        while (FindWindowW(L"#32770", L"Box caption") == nullptr) Sleep(5);
        servedMeanwhile = host.GetText(IDC_STATUS) == "Dloading list of servers...";
        PostMessageW(GetDlgItem(FindWindowW(L"#32770", L"Box caption"), IDOK), BM_CLICK, 0, 0);
      });
      answer = host.MessageBox("Text", "Box caption", platform::msgbox::kIconError);
      other.join();
      host.EndDialog(3);
    });
  };
  EXPECT_EQ(host.RunModal(SetupLoaderDialogTemplate(), dialog), 3);
  EXPECT_EQ(answer, platform::msgbox::kIdOk);
  EXPECT_TRUE(servedMeanwhile);
}

TEST_F(Win32HostTest, AQuitEndsTheModalLoopEvenFromInsideAMessageBox) {
  std::atomic<bool> stop{false};
  std::thread answer = AnswerBox(L"Closed by the quit", std::chrono::seconds(2), stop);
  const auto started = std::chrono::steady_clock::now();
  dialog.onInit = [&] {
    worker = std::thread([&] {
      Sleep(300);  // the box is open by then; were it not, the quit would end the dialog all the same
      host.PostQuitMessage(0);
    });
    // The quit arrives while this box runs its own loop: the box ends, and the dialog after it.
    host.MessageBox("The quit comes meanwhile", "Closed by the quit", platform::msgbox::kOk);
  };
  EXPECT_EQ(host.RunModal(SetupLoaderDialogTemplate(), dialog), -1);
  // Before the stand-in user would have clicked OK.
  stop = true;
  answer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(Win32HostTest, SendsToADialogThatIsGoneReturnAtOnce) {
  dialog.onInit = [&] { host.EndDialog(1); };
  host.RunModal(SetupLoaderDialogTemplate(), dialog);
  std::string text = "unchanged";
  std::thread late([&] {
    host.SetText(IDC_STATUS, "late");
    text = host.GetText(IDC_STATUS);
    host.PostMessage(kStep, 0, 0);
  });
  late.join();
  EXPECT_EQ(text, "");
}

TEST_F(Win32HostTest, TheBannerIsPaintedWhiteAndOnlyIt) {
  struct WhiteBanner : ScriptedDialog {
    platform::ControlColors OnCtlColor(ControlId control, const platform::ControlColors& colors) override {
      if (control != IDC_BANNER) return colors;
      platform::ControlColors white = colors;
      white.background = platform::ControlColors::Background::Solid;
      white.solidColor = platform::Rgb(255, 255, 255);
      return white;
    }
  } banner;
  banner.onInit = [&] {
    const HWND window = host.DialogWindow();
    const HDC dc = GetDC(window);
    const auto brushOf = [&](ControlId id) {
      return SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
    };
    LOGBRUSH white{};
    GetObjectW(reinterpret_cast<HBRUSH>(brushOf(IDC_BANNER)), sizeof white, &white);
    EXPECT_EQ(white.lbColor, RGB(255, 255, 255));
    LOGBRUSH other{};
    GetObjectW(reinterpret_cast<HBRUSH>(brushOf(IDC_STATUS)), sizeof other, &other);
    EXPECT_NE(other.lbColor, RGB(255, 255, 255)) << "the platform's own colours";
    ReleaseDC(window, dc);
    host.EndDialog(1);
  };
  host.RunModal(SetupLoaderDialogTemplate(), banner);
}

// Screen point `x`, `y` of the dialog's client area as WM_NCHITTEST takes it.
LPARAM ScreenPoint(HWND dialog, int x, int y) {
  POINT point{x, y};
  ClientToScreen(dialog, &point);
  return MAKELPARAM(point.x, point.y);
}

// The link's caption, in whatever language, shows whole: the link stays inside the dialog and is
// as large as its caption drawn in its own font, wrapped onto more lines when one is too short,
// and it takes clicks over its text only.
TEST(Win32HostLinkTest, TheLinkShowsItsWholeCaptionInsideTheDialog) {
  struct Case {
    const char* name;
    std::string caption;  // empty: words up to just past the dialog's width, so one word wraps
    std::optional<bool> wraps;  // nothing where it depends on the font
  };
  const Case cases[] = {
      {"fits on a line", "Click HERE if this application has problems downloading  setup package", false},
      {"a little wider than the dialog",
       "Klicken Sie HIER, wenn das Programm Probleme beim Herunterladen des Installations-Packets hat", std::nullopt},
      {"one word past the width", "", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A dialog of its own each: a host runs one.
    Win32Host host{GetModuleHandleW(nullptr)};
    ScriptedDialog dialog;
    CHyperLink hyperlink;
    dialog.onInit = [&] {
      const HWND window = host.DialogWindow();
      const HWND link = GetDlgItem(window, IDC_HYPERLINK);
      RECT client{};
      GetClientRect(window, &client);
      const HDC dc = GetDC(link);
      const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(link, WM_GETFONT, 0, 0)));
      std::wstring caption(test.caption.begin(), test.caption.end());
      for (int word = 0; test.caption.empty() && (caption.empty() || [&] {
             SIZE size{};
             GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
             return size.cx <= client.right;
           }());
           ++word) {
        caption += (caption.empty() ? L"link" : L" link") + std::to_wstring(word);
      }
      host.SetText(IDC_HYPERLINK, std::string(caption.begin(), caption.end()));
      ASSERT_TRUE(hyperlink.SubclassDlgItem(IDC_HYPERLINK, host));
      hyperlink.SetTargetUrl("http://127.0.0.1/reload");

      RECT placed{};
      GetWindowRect(link, &placed);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&placed), 2);
      EXPECT_GE(placed.left, 0);
      EXPECT_GE(placed.top, 0);
      EXPECT_LE(placed.right, client.right);
      EXPECT_LE(placed.bottom, client.bottom);
      // The caption as the static draws it, broken into lines at the control's width.
      RECT text{0, 0, placed.right - placed.left, 0};
      DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
                DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      SelectObject(dc, previous);
      ReleaseDC(link, dc);
      EXPECT_LE(text.right, placed.right - placed.left) << "no line is cut at the side";
      EXPECT_LE(text.bottom, placed.bottom - placed.top) << "no line is cut at the bottom";
      if (test.wraps) {
        EXPECT_EQ(text.bottom > metrics.tmHeight, *test.wraps);
      }

      const auto hit = [&](int x, int y) { return SendMessageW(link, WM_NCHITTEST, 0, ScreenPoint(window, x, y)); };
      const int middle = (placed.left + placed.right) / 2;
      EXPECT_EQ(hit(middle, placed.top + metrics.tmHeight / 2), HTCLIENT) << "the first line's middle";
      if (test.caption.empty()) {
        // The last line holds one word, centred: its left end is beside the text.
        EXPECT_EQ(hit(placed.left + 1, placed.bottom - metrics.tmHeight / 2), HTTRANSPARENT);
        EXPECT_EQ(hit(middle, placed.bottom - metrics.tmHeight / 2), HTCLIENT);
      }
      hyperlink.DestroyWindow();
      host.EndDialog(1);
    };
    EXPECT_EQ(host.RunModal(SetupLoaderDialogTemplate(), dialog), 1);
  }
}

}  // namespace
