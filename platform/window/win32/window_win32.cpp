/*
 * Runs the Win32 host's message loops and wakes the UI thread to serve its queue. Work sent from
 * any thread lands in the UiChannel's queue. The queue's wake-up callback posts kWakeMessage to a
 * hidden message-only window through a shared Waker, and WakeProc then serves the queue, or for a
 * delayed wake-up arms a frame timer that serves it later. RunModal builds the dialog from its
 * template, shows it, and loops until EndDialog sets m_endResult or the loop gets WM_QUIT or an
 * error. DestroyDialog tears the dialog down and is called from RunModal and the destructor.
 * PumpMessages serves the queue and pending messages without blocking.
 */
#include "platform/window/win32/window_win32.h"

#include <algorithm>
#include <atomic>

#include "platform/window/win32/win32_dialog_template.h"

namespace platform {
namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
// The wake window's only timer, which serves delayed (frame) wake-ups.
constexpr UINT_PTR kFrameTimerId = 1;
constexpr wchar_t kWakeClassName[] = L"KestrelUiQueue";
// PumpMessages stops after this many messages even if more keep arriving.
constexpr int kMaxPumpMessages = 1000;

}  // namespace

// Posts the wake-up message; any thread may call it, also while the host is going away (the
// post then fails harmlessly), so it holds only the window's handle.
struct Win32Host::Waker {
  // Set once by the host's constructor; the Waker is shared with the queue's wake-up lambda, so it
  // can outlive the host.
  HWND window = nullptr;
  // True while an immediate wake-up is posted and not yet served, so repeated zero-delay calls
  // post only one message.
  std::atomic<bool> scheduled{false};

  // A positive delay is posted every time, carried in wParam, and never coalesced. A zero delay is
  // posted only when none is pending, and the flag is cleared again if the post fails, so a later
  // call can retry.
  void Schedule(std::chrono::milliseconds delay) {
    if (delay.count() > 0) {
      PostMessageW(window, kWakeMessage, static_cast<WPARAM>(delay.count()), 0);
      return;
    }
    if (scheduled.exchange(true)) return;
    if (!PostMessageW(window, kWakeMessage, 0, 0)) scheduled = false;
  }
};

Win32Host::Win32Host(HINSTANCE instance, bool silent)
    : m_instance(instance), m_silent(silent), m_waker(std::make_shared<Waker>()) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  // Registers the common control classes the dialog's progress bars, bar classes (tooltips among
  // them) and standard controls need.
  InitCommonControlsEx(&controls);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Win32Host::WakeProc;
  windowClass.hInstance = m_instance;
  windowClass.lpszClassName = kWakeClassName;
  RegisterClassExW(&windowClass);  // fails harmlessly for a second host: the class is there
  m_wakeWindow = CreateWindowExW(0, kWakeClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, m_instance, nullptr);
  // Lets the static WakeProc find this host; the destructor clears it before the window goes.
  SetWindowLongPtrW(m_wakeWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_waker->window = m_wakeWindow;
  // The lambda holds the Waker, not this, so a late wake-up from a worker touches only the Waker.
  m_channel.Queue().SetWakeUp([waker = m_waker](std::chrono::milliseconds delay) { waker->Schedule(delay); });
}

Win32Host::~Win32Host() {
  m_channel.Queue().Close();
  DestroyDialog();
  // Cleared before DestroyWindow, so messages that arrive during destruction go to DefWindowProcW
  // instead of a host being torn down.
  SetWindowLongPtrW(m_wakeWindow, GWLP_USERDATA, 0);
  DestroyWindow(m_wakeWindow);
}

LRESULT CALLBACK Win32Host::WakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // There is no host before the constructor links one or after the destructor unlinks it, so
  // default handling applies.
  if (!host) return DefWindowProcW(window, message, wParam, lParam);
  if (message == kWakeMessage) {
    // wParam carries Waker::Schedule's delay in milliseconds; zero means serve now.
    if (wParam > 0) {
      ::SetTimer(window, kFrameTimerId, static_cast<UINT>(wParam), nullptr);
    } else {
      // Cleared first: what is queued while serving posts another wake-up.
      host->m_waker->scheduled = false;
      host->ServeQueue();
    }
    return 0;
  }
  // The timer is used one shot at a time: it is killed, the queue is served, and the timer is set
  // again for the time left until the queue's pending frame, at least 1 ms.
  if (message == WM_TIMER && wParam == kFrameTimerId) {
    ::KillTimer(window, kFrameTimerId);
    host->ServeQueue();
    if (const auto left = host->m_channel.Queue().UntilPendingFrame()) {
      ::SetTimer(window, kFrameTimerId, static_cast<UINT>(std::max<std::int64_t>(left->count(), 1)), nullptr);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32Host::ServeQueue() {
  // ServeAll returns false when the queue met a quit.
  if (m_channel.Queue().ServeAll()) return;
  // A quit from the queue becomes the platform's own, so that a nested loop (a message box)
  // ends too and the modal loop then meets it.
  ::PostQuitMessage(0);
  // Work left behind the quit gets another wake-up, since the scheduled flag was cleared before
  // serving.
  if (m_channel.Queue().HasWork()) m_waker->Schedule(std::chrono::milliseconds::zero());
}

int Win32Host::RunModal(const DialogTemplate& dialog, DialogHandler& handler) {
  // Order matters: the channel is opened before creation, so that UI calls made from WM_INITDIALOG
  // find the dialog. The window is built hidden and shown only if it was not ended during init,
  // the host is not silent, and the template asked to be visible.
  m_channel.SetDialog(&handler);
  m_endResult.reset();
  m_dialogStyle = dialog.style;
  // words must stay alive while CreateDialogIndirectParamW reads the template.
  const std::vector<std::uint16_t> words = BuildWin32DialogTemplate(dialog, false);
  m_channel.SetOpen(true);
  // WM_INITDIALOG, inside this call, records the window and runs OnInitDialog.
  const HWND window = CreateDialogIndirectParamW(m_instance, reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), nullptr,
                                                 &Win32Host::DialogProc, reinterpret_cast<LPARAM>(this));
  // When creation fails, the channel is closed again and -1 returned; no OnDestroy runs.
  if (!window) {
    m_channel.SetOpen(false);
    return -1;
  }
  if (!m_endResult && !m_silent && (m_dialogStyle & style::kVisible)) {
    CentreDialog();
    ShowWindow(m_window, SW_SHOW);
  }
  while (!m_endResult) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // 0 means WM_QUIT, including the one ServeQueue posts for a queued quit, and -1 means an
    // error; both end the dialog with -1.
    if (got == 0 || got == -1) {
      m_endResult = -1;
      break;
    }
    // IsDialogMessageW gives the dialog its keyboard handling, such as Tab and Enter, before
    // normal dispatch.
    if (!IsDialogMessageW(m_window, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  DestroyDialog();
  return *m_endResult;
}

void Win32Host::DestroyDialog() {
  // Runs once: after RunModal has closed the channel, the destructor's call does nothing.
  if (!m_channel.IsOpen()) return;
  m_channel.SetOpen(false);
  // OnDestroy runs while the dialog window still exists.
  if (m_channel.Dialog()) m_channel.Dialog()->OnDestroy();
  m_channel.Queue().Close();
  // Per-control handlers belong to this dialog, so the next RunModal starts with none.
  m_handlers.clear();
  // The tooltip and the timers go with the dialog.
  DestroyWindow(m_window);
  m_window = nullptr;
  m_tooltip = nullptr;
}

void Win32Host::CentreDialog() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT window{};
  ::GetWindowRect(m_window, &window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  // Centres the window in the work area, pinned to its top-left corner when larger: with a work
  // area 0..1920 and width 600, left is 660.
  const int left = work.left + std::max(0L, (work.right - work.left - width) / 2);
  const int top = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
  ::SetWindowPos(m_window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Host::EndDialog(int result) {
  // Goes through the UI queue so that a worker's call stays ordered after its earlier sends. Once
  // the dialog has closed, the result is ignored. RunModal's loop checks m_endResult after each
  // message it handles.
  UiCall([this, result] {
    if (m_channel.IsOpen()) m_endResult = result;
  });
}

// exitCode is not used: the channel's quit reaches ServeQueue, which posts WM_QUIT with 0.
void Win32Host::PostQuitMessage(int /*exitCode*/) { m_channel.PostQuit(); }

// Serves the queue, then handles at most kMaxPumpMessages pending messages without waiting;
// returns false when either meets a quit.
bool Win32Host::PumpMessages() {
  if (!m_channel.Queue().ServeAll()) return false;
  for (int i = 0; i < kMaxPumpMessages; ++i) {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) break;
    if (message.message == WM_QUIT) return false;
    // With no dialog open, every message is dispatched directly.
    if (!m_window || !IsDialogMessageW(m_window, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

void Win32Host::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  m_channel.PostMessage(message, wParam, lParam);
}

void Win32Host::SetTimer(ControlId control, unsigned timerId, unsigned milliseconds) {
  UiCall([=, this] {
    // The timer is set on the control's own window, so its WM_TIMER goes to that control.
    if (const HWND window = WindowOf(control)) ::SetTimer(window, timerId, milliseconds, nullptr);
  });
}

void Win32Host::KillTimer(ControlId control, unsigned timerId) {
  UiCall([=, this] {
    if (const HWND window = WindowOf(control)) ::KillTimer(window, timerId);
  });
}

Point Win32Host::GetMessagePos() {
  Point point;
  UiCall([&] {
    // The position of the UI thread's last message, so it is read there. The words are cast to
    // short to keep negative coordinates on monitors left of or above the primary one.
    const DWORD position = ::GetMessagePos();
    point = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  });
  return point;
}

}  // namespace platform
