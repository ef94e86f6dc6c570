#include "platform/window/gtk/window_gtk.h"

#include <atomic>
#include <chrono>

#include "platform/process.h"
#include "platform/window/gtk/gtk_host.h"

namespace platform {
namespace {

// Queued work runs after input, layout and painting: a worker that keeps the queue busy
// cannot starve the frame clock, and an idle UI thread still serves it at once.
constexpr int kServePriority = G_PRIORITY_HIGH_IDLE + 30;
// PumpMessages stops after this many dispatches even if sources keep becoming ready.
constexpr int kMaxPumpDispatches = 1000;

}  // namespace

// Schedules serving the queue on the main context; any thread may wake it. Shared with the
// sources it adds, so that a wake-up racing the host's end finds `host` cleared.
struct GtkHost::Waker {
  std::atomic<bool> scheduled{false};
  std::atomic<bool> frameArmed{false};
  GtkHost* host = nullptr;  // UI thread only

  static void Schedule(const std::shared_ptr<Waker>& waker, std::chrono::milliseconds delay) {
    if (delay.count() > 0) {
      // One frame timer at a time: when it fires, it arms the next for a frame still waiting.
      if (waker->frameArmed.exchange(true)) return;
      g_timeout_add_full(kServePriority, static_cast<guint>(delay.count()), &Waker::ServeFrame,
                         new std::shared_ptr<Waker>(waker), &Waker::Release);
      return;
    }
    if (waker->scheduled.exchange(true)) return;
    g_idle_add_full(kServePriority, &Waker::Serve, new std::shared_ptr<Waker>(waker), &Waker::Release);
  }
  static gboolean Serve(gpointer data) {
    Waker& waker = **static_cast<std::shared_ptr<Waker>*>(data);
    // Cleared first: what is queued while serving schedules another round.
    waker.scheduled = false;
    if (waker.host) waker.host->ServeQueue();
    return G_SOURCE_REMOVE;
  }
  static gboolean ServeFrame(gpointer data) {
    const std::shared_ptr<Waker>& waker = *static_cast<std::shared_ptr<Waker>*>(data);
    // Cleared first: a frame opened from here on arms a timer of its own.
    waker->frameArmed = false;
    if (!waker->host) return G_SOURCE_REMOVE;
    waker->host->ServeQueue();
    if (const auto left = waker->host->m_queue.UntilPendingFrame()) Schedule(waker, *left);
    return G_SOURCE_REMOVE;
  }
  static void Release(gpointer data) { delete static_cast<std::shared_ptr<Waker>*>(data); }
};

struct GtkHost::TimerTick {
  GtkHost* host;
  ControlId control;
  unsigned timerId;
};

std::unique_ptr<WindowHost> CreateGtkHost() {
  g_set_prgname(ApplicationName().c_str());
  // The dialog draws nothing with OpenGL, yet GDK would load the GL driver to choose its
  // visuals (with no GPU, a software renderer of some 50 MiB). A user's own GDK_GL stands; ours
  // is taken back at once, so that what we start does not inherit it.
  const bool disableGl = g_getenv("GDK_GL") == nullptr && g_setenv("GDK_GL", "disable", TRUE);
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (disableGl) g_unsetenv("GDK_GL");
  if (!opened) return nullptr;
  return std::make_unique<GtkHost>();
}

GtkHost::GtkHost() : m_waker(std::make_shared<Waker>()) {
  m_waker->host = this;
  m_queue.SetWakeUp([waker = m_waker](std::chrono::milliseconds delay) { Waker::Schedule(waker, delay); });
  m_uiFont = ReadUiFont();
}

GtkHost::~GtkHost() {
  m_queue.Close();
  for (const auto& [key, source] : m_timers) g_source_remove(source);
  m_timers.clear();
  m_waker->host = nullptr;
  m_window.reset();
  if (m_css) gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(m_css.get()));
}

int GtkHost::RunModal(const DialogTemplate& dialog, DialogHandler& handler) {
  m_dialog = &handler;
  m_endResult.reset();
  BuildDialog(dialog);
  m_open = true;
  const bool setFocus = handler.OnInitDialog();
  if (!m_endResult && (m_dialogStyle & style::kVisible)) ShowDialog(setFocus);
  while (!m_endResult) {
    if (std::exchange(m_quitPending, false)) {
      m_endResult = -1;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  DestroyDialog();
  return *m_endResult;
}

void GtkHost::DestroyDialog() {
  if (!m_open) return;
  m_open = false;
  for (const auto& [key, source] : m_timers) g_source_remove(source);
  m_timers.clear();
  if (m_dialog) m_dialog->OnDestroy();
  m_queue.Close();
  m_pointerControl = nullptr;
  m_window.reset();
  m_fixed = nullptr;
  m_controls.clear();
  gdk_display_flush(gdk_display_get_default());
}

void GtkHost::ServeQueue() {
  if (!m_queue.ServeAll()) m_quitPending = true;
}

bool GtkHost::WaitUntil(const bool& done) {
  while (!done && !m_quitPending) g_main_context_iteration(nullptr, TRUE);
  return done;
}

void GtkHost::EndDialog(int result) {
  UiCall([this, result] {
    if (m_open) m_endResult = result;
  });
}

void GtkHost::PostQuitMessage(int /*exitCode*/) { m_coalescer.PostQuit(); }

bool GtkHost::PumpMessages() {
  if (std::exchange(m_quitPending, false)) return false;
  if (!m_queue.ServeAll()) return false;
  for (int i = 0; i < kMaxPumpDispatches && !m_quitPending; ++i) {
    if (!g_main_context_iteration(nullptr, FALSE)) break;
  }
  // A pump paints what changed, as the platform's does: its caller may block next.
  PaintPending();
  return !std::exchange(m_quitPending, false);
}

// Paints the dialog's pending changes now instead of at GTK's next frame.
void GtkHost::PaintPending() {
  if (!m_window || !gtk_widget_get_mapped(m_window.get())) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(gtk_widget_get_window(m_window.get()), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_display_flush(gtk_widget_get_display(m_window.get()));
}

void GtkHost::Coalesce(ControlId control, int property, std::function<void()> apply) {
  m_coalescer.Update(UiCoalescer::KeyOf(control, property), std::move(apply));
}

void GtkHost::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  m_coalescer.Post([=, this] {
    if (m_open && m_dialog) m_dialog->OnMessage(message, wParam, lParam);
  });
}

void GtkHost::SetTimer(ControlId control, unsigned timerId, unsigned milliseconds) {
  UiCall([=, this] {
    if (!m_open || (control != kDialogWindow && !Find(control))) return;
    if (const auto running = m_timers.find({control, timerId}); running != m_timers.end()) {
      g_source_remove(running->second);
      m_timers.erase(running);
    }
    m_timers[{control, timerId}] = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, &GtkHost::OnTimerTick,
                                                      new TimerTick{this, control, timerId},
                                                      [](gpointer tick) { delete static_cast<TimerTick*>(tick); });
  });
}

void GtkHost::KillTimer(ControlId control, unsigned timerId) {
  UiCall([=, this] {
    if (const auto running = m_timers.find({control, timerId}); running != m_timers.end()) {
      g_source_remove(running->second);
      m_timers.erase(running);
    }
  });
}

gboolean GtkHost::OnTimerTick(gpointer data) {
  // A copy: the handler may kill or replace this very timer.
  const TimerTick tick = *static_cast<TimerTick*>(data);
  if (WindowHandler* handler = tick.host->HandlerOf(tick.control)) handler->OnTimer(tick.timerId);
  return G_SOURCE_CONTINUE;
}

Point GtkHost::GetMessagePos() {
  Point point;
  UiCall([&] {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_get_position(pointer, nullptr, &point.x, &point.y);
  });
  return point;
}

}  // namespace platform
