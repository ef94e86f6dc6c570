/*
 * Starts one virtual X server and GTK for the whole test process and gives the GTK host tests
 * their helpers: polling the UI thread, building key presses by hand, reading back drawn pixels,
 * finding toplevels, a dialog handler that records its callbacks, and a fixture that runs the
 * modal dialog while a driver thread steers it. The global environment must have opened GTK before
 * GtkHostTest::SetUp creates a host. RunWithDriver starts the driver from the dialog's init hook
 * and joins it after RunModal returns. The widget helpers expect the UI thread; UiEventually
 * expects a driving thread and reaches the UI thread through OnUi.
 */
#include "tests/gui/gtk_test_support.h"

#include <cstdlib>

#include "app/app_resources.h"
#include "app/dialog_template.h"
#include "platform/window/gtk/gtk_host.h"
#include "tests/support/xvfb.h"

namespace gtk_test {
namespace {

// One X server and one GTK for the whole process: GTK keeps the first display it opens.
class GtkEnvironment : public testing::Environment {
 public:
  // Each early return leaves m_ready false. GtkHostTest::SetUp turns a missing Xvfb into a skip,
  // and an empty display name or a failed gtk_init_check into a failure. The variables are set
  // before gtk_init_check so that GTK opens the Xvfb display over X11, with a fixed theme and
  // in-memory settings, and without the accessibility bridge or the session bus.
  void SetUp() override {
    if (!kestrel::test::Xvfb::Installed()) return;
    m_xvfb = std::make_unique<kestrel::test::Xvfb>();
    if (m_xvfb->Display().empty()) return;
    setenv("DISPLAY", m_xvfb->Display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    m_ready = gtk_init_check(nullptr, nullptr);
    RegisterAppResources();
  }
  void TearDown() override { m_xvfb.reset(); }
  [[nodiscard]] bool Ready() const { return m_ready; }

 private:
  std::unique_ptr<kestrel::test::Xvfb> m_xvfb;
  bool m_ready = false;
};

// Registering during static initialisation gives the environment to googletest, which runs SetUp
// before the first test. The pointer is kept so that the fixture can ask Ready().
GtkEnvironment* const g_environment =
    static_cast<GtkEnvironment*>(testing::AddGlobalTestEnvironment(new GtkEnvironment));

}  // namespace

// Checks every 10 ms until kPatience (10 s) has passed. Each check goes through OnUi, which waits
// for the UI thread's loop, so a caller on the UI thread would wait on itself.
bool UiEventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (OnUi(condition)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The event is dispatched with gtk_main_do_event, so it reaches the widget's handlers without
// going through the X server. The hardware keycode comes from the first keymap entry for keyval;
// with no entry it keeps gdk_event_new's value. gdk_event_free drops the window reference taken
// here.
void SendKey(GtkWidget* window, guint keyval) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Draws the whole window into an RGB24 surface and reads one 32-bit word, with red in bits 16–23,
// green in 8–15 and blue in 0–7. For example, 0x00FF8000 gives (1.0, 0x80/255 ≈ 0.502, 0.0, 1.0).
// Alpha is always 1, and x and y are not checked against the allocation.
GdkRGBA PixelAt(GtkWidget* window, int x, int y) {
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto* row =
      cairo_image_surface_get_data(surface) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
  const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
  cairo_surface_destroy(surface);
  return {((pixel >> 16) & 0xFF) / 255.0, ((pixel >> 8) & 0xFF) / 255.0, (pixel & 0xFF) / 255.0, 1.0};
}

// When several visible toplevels match, the last one in the list wins; with none, it returns
// nullptr. Only the list is freed, because its widgets are not referenced by it.
GtkWidget* ToplevelOfType(GType type) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* window = toplevels; window; window = window->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(window->data, type) && gtk_widget_get_visible(GTK_WIDGET(window->data))) {
      found = GTK_WIDGET(window->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

bool RecordingDialog::OnInitDialog() {
  if (onInit) onInit();
  return true;
}

void RecordingDialog::OnCommand(platform::ControlId control) { events.push_back("command " + std::to_string(control)); }

// The event is recorded before the hook runs, so a hook already finds its own "message N" entry in
// events.
void RecordingDialog::OnMessage(unsigned message, std::uintptr_t, std::intptr_t) {
  events.push_back("message " + std::to_string(message));
  if (onMessage) onMessage(message);
}

void RecordingDialog::OnTimer(unsigned id) {
  if (onTimer) onTimer(id);
}

platform::ControlColors RecordingDialog::OnCtlColor(platform::ControlId control,
                                                    const platform::ControlColors& colors) {
  // Only IDC_BANNER, and only while bannerColors is set, gets the test's colours; every other
  // control keeps the colours the host offered.
  return control == IDC_BANNER && bannerColors ? *bannerColors : colors;
}

void RecordingDialog::OnDestroy() { events.push_back("destroy"); }

void GtkHostTest::SetUp() {
  if (!kestrel::test::Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(g_environment->Ready()) << "Xvfb is installed but GTK could not open its display";
  m_host = platform::CreateGtkHost();
  ASSERT_NE(m_host, nullptr);
}

// The driver thread is created inside the wrapped init hook, after any earlier hook has run, so
// the driver never runs before the dialog exists. RunModal must therefore reach OnInitDialog,
// because the join below is unconditional.
int GtkHostTest::RunWithDriver(RecordingDialog& dialog, std::function<void()> driver) {
  std::thread thread;
  dialog.onInit = [&, previous = dialog.onInit] {
    if (previous) previous();
    thread = std::thread([this, driver = std::move(driver)] {
      driver();
      // A driver that failed half-way may have left the dialog and a modal child open.
      if (testing::Test::HasFailure()) {
        // Any GtkDialog toplevel is answered with a delete response on the UI thread first. Only
        // then does EndDialog(-2) end the host's own dialog.
        OnUi([] {
          GList* toplevels = gtk_window_list_toplevels();
          for (GList* window = toplevels; window; window = window->next) {
            if (GTK_IS_DIALOG(window->data)) gtk_dialog_response(GTK_DIALOG(window->data), GTK_RESPONSE_DELETE_EVENT);
          }
          g_list_free(toplevels);
        });
        m_host->EndDialog(-2);
      }
    });
  };
  // RunModal blocks this thread, which serves as the UI thread, until the driver ends the dialog.
  // Joining afterwards lets the driver's expectations finish before the result is returned.
  const int result = m_host->RunModal(SetupLoaderDialogTemplate(), dialog);
  thread.join();
  return result;
}

void GtkHostTest::WaitMapped() {
  ASSERT_TRUE(UiEventually([&] { return gtk_widget_get_mapped(Host().WidgetOf(platform::kDialogWindow)); }));
}

}  // namespace gtk_test
