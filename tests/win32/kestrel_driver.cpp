// Drives a running Kestrel dialog from outside, as Windows test tools do: finds its window by
// title, reads and clicks its controls by id, reads and answers message boxes, fills in the
// save dialog. One command per run; what it reads goes to standard output in UTF-8, one item a
// line. Exit status 0 when the command did what it was asked, 1 when it timed out or found
// nothing, 2 on a usage error.
//
//   kestrel_driver TITLE wait SECONDS             the dialog is there (and visible)
//   kestrel_driver TITLE text ID...               each control's text, a line each
//   kestrel_driver TITLE state ID...              "visible enabled position low high" of each control
//   kestrel_driver TITLE rect ID                  a control's screen rectangle "left top right bottom"
//   kestrel_driver TITLE client                   the dialog's client area on the screen, the same way
//   kestrel_driver TITLE watch ID PREFIX SECONDS  every text the control shows until one starts with PREFIX
//   kestrel_driver TITLE click ID                 clicks a button of the dialog
//   kestrel_driver TITLE click-until-gone ID SECONDS  clicks, then waits for the dialog to go;
//                                                 prints the milliseconds it took
//   kestrel_driver TITLE gone SECONDS             the dialog has gone
//   kestrel_driver TITLE box SECONDS              a message box of the program: its caption and texts
//   kestrel_driver TITLE answer ID                clicks button ID of that message box
//   kestrel_driver TITLE save PATH SECONDS        the save dialog: prints its file types and offered
//                                                 name, enters PATH and confirms
//   kestrel_driver TITLE no-box SECONDS           no box of the program comes within the time
//   kestrel_driver TITLE tooltip                  the text of the program's tooltip while one shows
//   kestrel_driver TITLE close                    asks the dialog, shown or hidden, to close, as a
//                                                 polite taskkill does (WM_CLOSE)
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr int kFileTypes = 0x470;      // cmb1 of the file dialogs
constexpr int kFileNameEdit = 0x480;   // edt1
constexpr int kFileNameCombo = 0x47C;  // cmb13

void Print(const std::wstring& line) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), length, nullptr, nullptr);
  std::printf("%s\n", bytes.c_str());
  std::fflush(stdout);
}

std::wstring TextOf(HWND window) {
  wchar_t buffer[4096] = L"";
  SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

template <typename Probe>
auto WaitFor(double seconds, Probe probe) -> decltype(probe()) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (auto found = probe()) return found;
    if (Clock::now() >= deadline) return {};
    std::this_thread::sleep_for(kPoll);
  }
}

HWND FindDialog(const std::wstring& title) { return FindWindowW(L"#32770", title.c_str()); }

struct OtherDialogSearch {
  HWND main;
  DWORD process;
  HWND found;
};

BOOL CALLBACK MatchOtherDialog(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<OtherDialogSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (window == search.main || process != search.process || !IsWindowVisible(window) || ClassOf(window) != L"#32770") {
    return TRUE;
  }
  search.found = window;
  return FALSE;
}

// A dialog window of the dialog's process other than the dialog itself (a message box, the
// save dialog), the topmost first.
HWND FindOtherDialog(HWND main) {
  OtherDialogSearch search{main, 0, nullptr};
  GetWindowThreadProcessId(main, &search.process);
  EnumWindows(&MatchOtherDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK PrintChildText(HWND child, LPARAM) {
  const std::wstring text = TextOf(child);
  if (!text.empty() && IsWindowVisible(child)) Print(ClassOf(child) + L": " + text);
  return TRUE;
}

int Usage() {
  std::fprintf(stderr, "usage: kestrel_driver TITLE COMMAND ARGUMENTS (see the source)\n");
  return 2;
}

int Run(const std::wstring& title, const std::wstring& command, const std::vector<std::wstring>& args) {
  auto number = [&](std::size_t i) { return i < args.size() ? std::wcstod(args[i].c_str(), nullptr) : 0.0; };
  auto control = [&](HWND dialog, std::size_t i) { return GetDlgItem(dialog, static_cast<int>(number(i))); };

  if (command == L"gone") {
    const bool gone = WaitFor(number(0), [&] { return FindDialog(title) == nullptr; });
    return gone ? 0 : 1;
  }
  if (command == L"wait") {
    const HWND dialog = WaitFor(number(0), [&] {
      const HWND found = FindDialog(title);
      return found && IsWindowVisible(found) ? found : nullptr;
    });
    return dialog ? 0 : 1;
  }
  const HWND dialog = FindDialog(title);
  if (!dialog) {
    Print(L"no dialog titled " + title);
    return 1;
  }
  if (command == L"text" && !args.empty()) {
    for (std::size_t i = 0; i < args.size(); ++i) Print(TextOf(control(dialog, i)));
    return 0;
  }
  if (command == L"state" && !args.empty()) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const HWND item = control(dialog, i);
      if (!item) return 1;
      // No pointers: they would not cross into the dialog's process.
      const auto position = SendMessageW(item, PBM_GETPOS, 0, 0);
      const auto low = SendMessageW(item, PBM_GETRANGE, TRUE, 0);
      const auto high = SendMessageW(item, PBM_GETRANGE, FALSE, 0);
      wchar_t line[128];
      std::swprintf(line, std::size(line), L"%d %d %ld %ld %ld", IsWindowVisible(item) ? 1 : 0,
                    IsWindowEnabled(item) ? 1 : 0, static_cast<long>(position), static_cast<long>(low),
                    static_cast<long>(high));
      Print(line);
    }
    return 0;
  }
  if (command == L"rect" && args.size() == 1) {
    RECT rect{};
    if (!GetWindowRect(control(dialog, 0), &rect)) return 1;
    wchar_t line[128];
    std::swprintf(line, std::size(line), L"%ld %ld %ld %ld", rect.left, rect.top, rect.right, rect.bottom);
    Print(line);
    return 0;
  }
  if (command == L"client" && args.empty()) {
    RECT rect{};
    if (!GetClientRect(dialog, &rect)) return 1;
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    wchar_t line[128];
    std::swprintf(line, std::size(line), L"%ld %ld %ld %ld", rect.left, rect.top, rect.right, rect.bottom);
    Print(line);
    return 0;
  }
  if (command == L"watch" && args.size() == 3) {
    const HWND item = control(dialog, 0);
    std::wstring last = L"\x1";
    const bool seen = WaitFor(number(2), [&] {
      const std::wstring text = TextOf(item);
      if (text != last) Print(last = text);
      return text.rfind(args[1], 0) == 0;
    });
    return seen ? 0 : 1;
  }
  if (command == L"click" && args.size() == 1) {
    return PostMessageW(control(dialog, 0), BM_CLICK, 0, 0) ? 0 : 1;
  }
  if (command == L"click-until-gone" && args.size() == 2) {
    const auto clicked = Clock::now();
    if (!PostMessageW(control(dialog, 0), BM_CLICK, 0, 0)) return 1;
    const bool gone = WaitFor(number(1), [&] { return !IsWindow(dialog); });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked).count();
    Print(std::to_wstring(took));
    return gone ? 0 : 1;
  }
  if (command == L"box" && args.size() == 1) {
    const HWND box = WaitFor(number(0), [&] { return FindOtherDialog(dialog); });
    if (!box) return 1;
    Print(L"caption: " + TextOf(box));
    EnumChildWindows(box, &PrintChildText, 0);
    return 0;
  }
  if (command == L"no-box" && args.size() == 1) {
    return WaitFor(number(0), [&] { return FindOtherDialog(dialog); }) ? 1 : 0;
  }
  if (command == L"tooltip" && args.empty()) {
    DWORD process = 0;
    GetWindowThreadProcessId(dialog, &process);
    for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip;
         tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(tip, &owner);
      if (owner == process && IsWindowVisible(tip)) {
        Print(TextOf(tip));
        return 0;
      }
    }
    return 1;
  }
  if (command == L"close" && args.empty()) {
    return PostMessageW(dialog, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (command == L"answer" && args.size() == 1) {
    const HWND box = FindOtherDialog(dialog);
    return box && PostMessageW(control(box, 0), BM_CLICK, 0, 0) ? 0 : 1;
  }
  if (command == L"save" && args.size() == 2) {
    const HWND chooser = WaitFor(number(1), [&] {
      const HWND found = FindOtherDialog(dialog);
      return found && GetDlgItem(found, kFileTypes) ? found : nullptr;
    });
    if (!chooser) return 1;
    Print(L"caption: " + TextOf(chooser));
    const HWND types = GetDlgItem(chooser, kFileTypes);
    const auto count = SendMessageW(types, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t item[256] = L"";
      SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
      Print(L"type: " + std::wstring(item));
    }
    HWND name = GetDlgItem(chooser, kFileNameCombo);
    if (!name) name = GetDlgItem(chooser, kFileNameEdit);
    Print(L"name: " + TextOf(name));
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[0].c_str()));
    return PostMessageW(GetDlgItem(chooser, IDOK), BM_CLICK, 0, 0) ? 0 : 1;
  }
  return Usage();
}

}  // namespace

// Wide arguments: the narrow ones come in the ANSI code page, which cannot hold every text.
int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return Usage();
  return Run(argv[1], argv[2], std::vector<std::wstring>(argv + 3, argv + argc));
}
