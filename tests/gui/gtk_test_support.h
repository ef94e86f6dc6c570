// Shared by the GTK host tests: one Xvfb and one GTK per test process, dialog 102 run with a
// driving thread beside its modal loop, and ways to look at and poke the UI thread from there.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/resource_ids.h"
#include "platform/window/gtk/window_gtk.h"

namespace gtk_test {

using namespace std::chrono_literals;

inline constexpr auto kPatience = 10s;

// Runs `call` on the UI thread while its loop runs, and waits for the result. (Not through
// g_main_context_invoke: between two iterations of the UI thread's loop, that runs the call on
// the calling thread.)
template <class Call>
auto OnUi(Call call) -> decltype(call()) {
  std::packaged_task<decltype(call())()> task(std::move(call));
  auto result = task.get_future();
  g_idle_add(
      [](gpointer data) {
        (*static_cast<decltype(&task)>(data))();
        return gboolean{G_SOURCE_REMOVE};
      },
      &task);
  return result.get();
}

// Waits (from a driving thread) until `condition`, checked on the UI thread, holds.
bool UiEventually(const std::function<bool()>& condition);
// A key press as the keyboard would deliver it to `window` (UI thread).
void SendKey(GtkWidget* window, guint keyval);
// The colour of a pixel of `window` as it draws now (UI thread).
GdkRGBA PixelAt(GtkWidget* window, int x, int y);
// The visible toplevel of this type, if there is one (UI thread).
GtkWidget* ToplevelOfType(GType type);

// Records what reaches the dialog; a test hooks in where it needs to.
class RecordingDialog : public platform::DialogHandler {
 public:
  std::vector<std::string> events;
  std::function<void()> onInit;
  std::function<void(unsigned)> onTimer;
  std::function<void(unsigned)> onMessage;
  std::optional<platform::ControlColors> bannerColors;

  bool OnInitDialog() override;
  void OnCommand(platform::ControlId control) override;
  void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void OnTimer(unsigned id) override;
  platform::ControlColors OnCtlColor(platform::ControlId control, const platform::ControlColors& colors) override;
  void OnDestroy() override;
};

// A static's own handler: its text colour answer, and the clicks it got.
struct StaticHandler : platform::WindowHandler {
  std::optional<platform::Color> text;
  int clicks = 0;
  void OnControlColors(platform::ControlColors& colors) override { colors.text = text; }
  void OnClicked() override { ++clicks; }
};

class GtkHostTest : public testing::Test {
 protected:
  void SetUp() override;
  platform::GtkHost& Host() { return static_cast<platform::GtkHost&>(*m_host); }
  // Runs dialog 102 while `driver` runs on its own thread; the driver ends the dialog.
  int RunWithDriver(RecordingDialog& dialog, std::function<void()> driver);
  // Waits until the dialog is on the screen.
  void WaitMapped();

  std::unique_ptr<platform::WindowHost> m_host;
};

}  // namespace gtk_test
