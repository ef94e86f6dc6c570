// The dialog built from its template, and where things are on the screen.
#include <algorithm>
#include <cmath>

#include "platform/locale.h"
#include "platform/window/gtk/window_gtk.h"

namespace platform {
namespace {

// Window style bits of the dialog itself (the same values mean other things for controls).
constexpr std::uint32_t kCaption = 0x00C00000;
constexpr std::uint32_t kSystemMenu = 0x00080000;
constexpr std::uint32_t kMinimizeBox = 0x00020000;
constexpr std::uint32_t kMaximizeBox = 0x00010000;

constexpr std::string_view kDialogCss = R"(
.kestrel-dialog button { min-height: 0; min-width: 0; padding: 0 8px; }
.kestrel-dialog progressbar trough { min-height: 0; border-radius: 0; }
.kestrel-dialog progressbar progress { min-height: 0; border-radius: 0; }
.kestrel-dialog frame > border { border-radius: 3px; }
)";

// How often a caption wider than its dialog is drawn smaller before it fits.
constexpr int kMaxTextScaleSteps = 20;

// a * b / c rounded to nearest, as dialog units are converted.
int MulDiv(int a, int b, int c) { return static_cast<int>(std::lround(static_cast<double>(a) * b / c)); }
bool IsImageStatic(std::uint32_t controlStyle) {
  const std::uint32_t type = controlStyle & style::kStaticTypeMask;
  return type == style::kStaticIcon || type == style::kStaticBitmap;
}

}  // namespace

void GtkHost::BuildDialog(const DialogTemplate& dialog) {
  m_caption = dialog.caption;
  m_dialogStyle = dialog.style;
  m_dialogEnabled = true;
  m_controls.clear();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  m_window.reset(window);
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "kestrel-dialog");
  if (!m_css) {
    m_css.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(m_css.get(), kDialogCss.data(), static_cast<gssize>(kDialogCss.size()), nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(m_css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  // Dialog units from the average width of the alphabet and the line height of the UI font.
  const GObjectPtr<PangoLayout> alphabet(
      LayoutFor(kDialogWindow, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", m_uiFont));
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(alphabet.get(), &width, &height);
  m_baseUnits = {(width / 26 + 1) / 2, height};
  m_clientSize = {MulDiv(dialog.dialogUnits.cx, m_baseUnits.cx, 4), MulDiv(dialog.dialogUnits.cy, m_baseUnits.cy, 8)};

  gtk_window_set_title(GTK_WINDOW(window), WindowTextToUtf8(m_caption).c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NORMAL);
  atk_object_set_description(gtk_widget_get_accessible(window), "kestrel-control-0");

  m_fixed = gtk_fixed_new();
  gtk_widget_set_size_request(m_fixed, m_clientSize.cx, m_clientSize.cy);
  gtk_container_add(GTK_CONTAINER(window), m_fixed);
  gtk_widget_show(m_fixed);
  for (const ControlTemplate& control : dialog.controls) AddControl(control);
  ConnectDialogSignals();

  // What the window manager offers follows the dialog's style: here move, minimize and close.
  gtk_widget_realize(window);
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  int functions = GDK_FUNC_MOVE;
  int decorations = GDK_DECOR_BORDER;
  if (m_dialogStyle & kCaption) decorations |= GDK_DECOR_TITLE;
  if (m_dialogStyle & kSystemMenu) {
    functions |= GDK_FUNC_CLOSE;
    decorations |= GDK_DECOR_MENU;
  }
  if (m_dialogStyle & kMinimizeBox) {
    functions |= GDK_FUNC_MINIMIZE;
    decorations |= GDK_DECOR_MINIMIZE;
  }
  if (m_dialogStyle & kMaximizeBox) {
    functions |= GDK_FUNC_MAXIMIZE;
    decorations |= GDK_DECOR_MAXIMIZE;
  }
  gdk_window_set_functions(gdkWindow, static_cast<GdkWMFunction>(functions));
  gdk_window_set_decorations(gdkWindow, static_cast<GdkWMDecoration>(decorations));
}

GtkHost::Control& GtkHost::AddControl(const ControlTemplate& source) {
  auto owned = std::make_unique<Control>();
  Control& control = *owned;
  m_controls.push_back(std::move(owned));
  control.host = this;
  control.id = source.id;
  control.controlClass = source.controlClass;
  control.text = source.text;
  control.style = source.style;
  control.rect = ToPixels(source.dialogUnits);
  control.font = m_uiFont;

  GtkWidget* content = nullptr;
  switch (source.controlClass) {
    case ControlClass::Button:
      control.label = gtk_label_new(nullptr);
      if ((source.style & 0xF) == style::kButtonGroupBox) {
        control.widget = gtk_frame_new(nullptr);
        gtk_frame_set_label_widget(GTK_FRAME(control.widget), control.label);
        gtk_frame_set_label_align(GTK_FRAME(control.widget), 0.02F, 0.5F);
        content = control.label;
      } else {
        control.widget = gtk_button_new();
        gtk_container_add(GTK_CONTAINER(control.widget), control.label);
        gtk_label_set_mnemonic_widget(GTK_LABEL(control.label), control.widget);
        content = control.widget;
      }
      break;
    case ControlClass::Progress:
      control.widget = gtk_progress_bar_new();
      content = control.widget;
      break;
    case ControlClass::Static:
      control.widget = gtk_event_box_new();
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(control.widget), FALSE);
      if (IsImageStatic(source.style)) {
        control.image = gtk_image_new();
        gtk_widget_set_halign(control.image, GTK_ALIGN_START);
        gtk_widget_set_valign(control.image, GTK_ALIGN_START);
        gtk_container_add(GTK_CONTAINER(control.widget), control.image);
        content = control.image;
      } else {
        control.label = gtk_label_new(nullptr);
        const std::uint32_t align = source.style & style::kStaticTypeMask;
        const float xalign = align == style::kStaticCenter ? 0.5F : align == style::kStaticRight ? 1.0F : 0.0F;
        gtk_label_set_xalign(GTK_LABEL(control.label), xalign);
        if (source.style & style::kStaticCenterImage) {
          // One line, centred vertically, as such statics show their text.
          gtk_label_set_yalign(GTK_LABEL(control.label), 0.5F);
          gtk_label_set_ellipsize(GTK_LABEL(control.label), PANGO_ELLIPSIZE_END);
        } else {
          gtk_label_set_yalign(GTK_LABEL(control.label), 0.0F);
          gtk_label_set_line_wrap(GTK_LABEL(control.label), TRUE);
          gtk_label_set_justify(GTK_LABEL(control.label), align == style::kStaticCenter ? GTK_JUSTIFY_CENTER
                                                           : align == style::kStaticRight ? GTK_JUSTIFY_RIGHT
                                                                                           : GTK_JUSTIFY_LEFT);
        }
        gtk_container_add(GTK_CONTAINER(control.widget), control.label);
        content = control.label;
      }
      break;
  }
  // A stable handle for tests and assistive tools (GTK 3 leaves accessible ids empty). The
  // event box around a static keeps its own description: GTK gives it the tooltip's text.
  const std::string description = "kestrel-control-" + std::to_string(source.id);
  atk_object_set_description(gtk_widget_get_accessible(content), description.c_str());

  gtk_fixed_put(GTK_FIXED(m_fixed), control.widget, control.rect.left, control.rect.top);
  gtk_widget_set_size_request(control.widget, control.rect.Width(), control.rect.Height());
  if (control.label) gtk_widget_show(control.label);
  if (control.image) gtk_widget_show(control.image);
  gtk_widget_set_visible(control.widget, (source.style & style::kVisible) != 0);
  gtk_widget_set_sensitive(control.widget, (source.style & style::kDisabled) == 0);
  ApplyText(control);
  if (control.controlClass == ControlClass::Progress) ApplyOwnStyle(control);
  ApplyFocusability(control);
  ConnectControlSignals(control);
  if (source.imageResource != 0) SetImage(source.id, source.imageResource);
  return control;
}

void GtkHost::ShowDialog(bool setFocus) {
  GtkWidget* window = m_window.get();
  gtk_window_present(GTK_WINDOW(window));
  if (!setFocus) return;
  // The first visible, enabled tab stop has the focus, as dialogs start. Given once the window
  // is shown: before, GTK keeps the focus widget but not the chain that Tab moves along.
  for (const auto& control : m_controls) {
    if ((control->style & style::kTabStop) && gtk_widget_get_visible(control->widget) &&
        gtk_widget_get_sensitive(control->widget) && gtk_widget_get_can_focus(control->widget)) {
      gtk_widget_grab_focus(control->widget);
      break;
    }
  }
}

Rect GtkHost::ToPixels(const Rect& units) const {
  return {MulDiv(units.left, m_baseUnits.cx, 4), MulDiv(units.top, m_baseUnits.cy, 8),
          MulDiv(units.right, m_baseUnits.cx, 4), MulDiv(units.bottom, m_baseUnits.cy, 8)};
}

// Screen position of the dialog's client area; until the window is on the screen, where it is
// going to be (centred on the monitor), so that positions computed before stay right after.
Point GtkHost::ClientOriginOnScreen(ControlId control) const {
  Point origin;
  GtkWidget* window = m_window.get();
  if (window && gtk_widget_get_mapped(window)) {
    gdk_window_get_origin(gtk_widget_get_window(window), &origin.x, &origin.y);
  } else {
    GdkDisplay* display = gdk_display_get_default();
    GdkRectangle area{0, 0, 0, 0};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    origin = {area.x + (area.width - m_clientSize.cx) / 2, area.y + (area.height - m_clientSize.cy) / 2};
  }
  if (control != kDialogWindow) {
    if (const Control* found = Find(control)) {
      origin.x += found->rect.left;
      origin.y += found->rect.top;
    }
  }
  return origin;
}

Rect GtkHost::ScreenRectOf(ControlId control) const {
  if (control == kDialogWindow) {
    GtkWidget* window = m_window.get();
    if (window && gtk_widget_get_mapped(window)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gtk_widget_get_window(window), &frame);
      return {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
    }
    const Point origin = ClientOriginOnScreen(kDialogWindow);
    return {origin.x, origin.y, origin.x + m_clientSize.cx, origin.y + m_clientSize.cy};
  }
  const Control* found = Find(control);
  if (!found) return {};
  const Point origin = ClientOriginOnScreen(control);
  return {origin.x, origin.y, origin.x + found->rect.Width(), origin.y + found->rect.Height()};
}

Rect GtkHost::GetWindowRect(ControlId control) {
  Rect rect;
  m_ui.Send([&] { rect = ScreenRectOf(control); });
  return rect;
}

Rect GtkHost::GetClientRect(ControlId control) {
  Rect rect;
  m_ui.Send([&] {
    if (control == kDialogWindow) {
      if (m_ui.IsOpen()) rect = {0, 0, m_clientSize.cx, m_clientSize.cy};
    } else if (const Control* found = Find(control)) {
      rect = {0, 0, found->rect.Width(), found->rect.Height()};
    }
  });
  return rect;
}

Point GtkHost::ClientToScreen(ControlId control, Point point) {
  Point origin;
  m_ui.Send([&] { origin = ClientOriginOnScreen(control); });
  return {point.x + origin.x, point.y + origin.y};
}

Point GtkHost::ScreenToClient(ControlId control, Point point) {
  Point origin;
  m_ui.Send([&] { origin = ClientOriginOnScreen(control); });
  return {point.x - origin.x, point.y - origin.y};
}

void GtkHost::SetWindowPos(ControlId control, Rect rect) {
  m_ui.Send([=, this] {
    if (control == kDialogWindow) {
      if (m_window) gtk_window_move(GTK_WINDOW(m_window.get()), rect.left, rect.top);
    } else if (Control* found = Find(control)) {
      MoveControl(*found, rect);
    }
  });
}

void GtkHost::MoveControl(Control& control, const Rect& requested) {
  // A control placed beyond the dialog's sides (a caption longer than the dialog is wide,
  // fitted and centred) would be cut off and widen the window: keep it inside instead.
  Rect rect = requested;
  rect.left = std::max(rect.left, 0);
  rect.right = std::min(rect.right, m_clientSize.cx);
  control.rect = rect;
  gtk_fixed_move(GTK_FIXED(m_fixed), control.widget, rect.left, rect.top);
  gtk_widget_set_size_request(control.widget, std::max(0, rect.Width()), std::max(0, rect.Height()));
  if (control.label) FitTextInto(control, rect.Width() < requested.Width() ? rect.Width() : 0);
  if (control.controlClass == ControlClass::Progress) ApplyOwnStyle(control);
}

void GtkHost::FitTextInto(Control& control, int width) {
  control.textScale = 1.0;
  ApplyFont(control);
  if (width <= 0) return;
  // Measured as drawn: hinted glyphs do not shrink in proportion, so step down until one line
  // of the text fits.
  const GObjectPtr<PangoLayout> line(pango_layout_copy(gtk_label_get_layout(GTK_LABEL(control.label))));
  pango_layout_set_width(line.get(), -1);
  for (int step = 0; step < kMaxTextScaleSteps; ++step) {
    int natural = 0;
    pango_layout_get_pixel_size(line.get(), &natural, nullptr);
    if (natural <= width) break;
    control.textScale = std::min(control.textScale - 0.01, control.textScale * width / natural);
    ApplyFont(control);
    pango_layout_set_attributes(line.get(), gtk_label_get_attributes(GTK_LABEL(control.label)));
  }
}

}  // namespace platform
