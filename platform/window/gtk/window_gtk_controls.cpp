// What the controls show and how they answer the pointer and the keyboard.
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstdio>

#include "platform/locale.h"
#include "platform/resources.h"
#include "platform/window/gtk/window_gtk.h"

namespace platform {
namespace {

// Properties the worker sets many times a second (see Coalesce).
enum UpdateProperty { kTextUpdate, kRedrawUpdate, kRangeUpdate, kPositionUpdate };

constexpr int kIconSize = 32;  // the size an icon static shows

// Turns a shape into the cursor name given to gdk_cursor_new_from_name; Arrow, and any shape the
// switch does not list, falls through to "default".
const char* CursorName(CursorShape shape) {
  switch (shape) {
    case CursorShape::Hand:
      return "pointer";
    case CursorShape::Wait:
      return "wait";
    case CursorShape::Arrow:
      break;
  }
  return "default";
}

// Color keeps red in its low byte, then green, then blue, and each is scaled to cairo's 0 to 1
// range: 0x0000FF gives red 1.0, green 0, blue 0.
void SetSourceColor(cairo_t* cr, Color color) {
  cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

}  // namespace

// A linear search in creation order, so with duplicate ids the first control wins. kDialogWindow
// never matches a control, so callers must handle the dialog themselves.
GtkHost::Control* GtkHost::Find(ControlId control) const {
  if (control == kDialogWindow) return nullptr;
  for (const auto& candidate : m_controls) {
    if (candidate->id == control) return candidate.get();
  }
  return nullptr;
}

// The dialog's handler is given only while the channel is open, so a timer tick served after the
// dialog closed finds no handler and calls nothing.
WindowHandler* GtkHost::HandlerOf(ControlId control) const {
  if (control == kDialogWindow) return m_ui.IsOpen() ? m_ui.Dialog() : nullptr;
  const Control* found = Find(control);
  return found ? found->handler : nullptr;
}

GtkWidget* GtkHost::WidgetOf(ControlId control) const {
  if (control == kDialogWindow) return m_window.get();
  const Control* found = Find(control);
  return found ? found->widget : nullptr;
}

// The queued draw lets a static repaint with the new handler's erase and colour answers, which
// PaintStatic asks for on every paint. Unknown ids are ignored.
void GtkHost::SetHandler(ControlId control, WindowHandler* handler) {
  m_ui.Send([=, this] {
    if (Control* found = Find(control)) {
      found->handler = handler;
      gtk_widget_queue_draw(found->widget);
    }
  });
}

// Once the dialog has closed this is false even for kDialogWindow.
bool GtkHost::HasControl(ControlId control) {
  bool found = false;
  m_ui.Send([&] { found = m_ui.IsOpen() && (control == kDialogWindow || Find(control) != nullptr); });
  return found;
}

// Coalesced under kTextUpdate, so a worker that sets text many times leaves only the latest value
// to apply. The text is copied into the lambda because the view may not outlive the call, and it
// is stored as given and converted to UTF-8 only for GTK.
void GtkHost::SetText(ControlId control, std::string_view text) {
  m_ui.Update(control, kTextUpdate, [this, control, value = std::string(text)] {
    if (control == kDialogWindow) {
      if (!m_window) return;
      m_caption = value;
      gtk_window_set_title(GTK_WINDOW(m_window.get()), WindowTextToUtf8(value).c_str());
    } else if (Control* found = Find(control)) {
      found->text = value;
      ApplyText(*found);
    }
  });
}

// Answers from the stored text, not from the widget, so it returns exactly what was set; it is
// empty for unknown ids and, for the caption, once the dialog has closed.
std::string GtkHost::GetText(ControlId control) {
  std::string text;
  m_ui.Send([&] {
    if (control == kDialogWindow) {
      if (m_ui.IsOpen()) text = m_caption;
    } else if (const Control* found = Find(control)) {
      text = found->text;
    }
  });
  return text;
}

// Focusability is worked out again because a hidden control is not focusable. For kDialogWindow,
// Find gives nullptr, so only the window's visibility changes.
void GtkHost::Show(ControlId control, bool visible) {
  m_ui.Send([=, this] {
    if (GtkWidget* widget = WidgetOf(control)) gtk_widget_set_visible(widget, visible);
    if (Control* found = Find(control)) ApplyFocusability(*found);
  });
}

// Disabling the dialog makes the GtkFixed insensitive, so every control stops answering while each
// keeps its own sensitivity for when the dialog is enabled again.
void GtkHost::Enable(ControlId control, bool enabled) {
  m_ui.Send([=, this] {
    if (control == kDialogWindow) {
      m_dialogEnabled = enabled;
      if (m_fixed) gtk_widget_set_sensitive(m_fixed, enabled);
    } else if (Control* found = Find(control)) {
      gtk_widget_set_sensitive(found->widget, enabled);
    }
  });
}

// On the UI thread the control is painted before this returns. The worker's redraws are left
// to the next frame: waiting for a paint per block would bound the download by the frame rate.
void GtkHost::Redraw(ControlId control) {
  // Taken on the calling thread: inside the lambda IsUiThread would always be true.
  const bool now = IsUiThread();
  m_ui.Update(control, kRedrawUpdate, 0, [this, control, now] {
    GtkWidget* widget = WidgetOf(control);
    if (!widget) return;
    gtk_widget_queue_draw(widget);
    if (now) PaintPending();
  });
}

void GtkHost::Invalidate(ControlId control, bool /*erase*/) {
  m_ui.Send([=, this] {
    if (GtkWidget* widget = WidgetOf(control)) gtk_widget_queue_draw(widget);
  });
}

std::uint32_t GtkHost::GetStyle(ControlId control) {
  std::uint32_t value = 0;
  m_ui.Send([&] {
    if (control == kDialogWindow) {
      if (m_ui.IsOpen()) value = m_dialogStyle;
    } else if (const Control* found = Find(control)) {
      value = found->style;
    }
  });
  return value;
}

// Only the stored bits change, and for a control only its focusability is worked out again. The
// dialog's window-manager functions and decorations stay as BuildDialog set them.
void GtkHost::SetStyle(ControlId control, std::uint32_t value) {
  m_ui.Send([=, this] {
    if (control == kDialogWindow) {
      m_dialogStyle = value;
    } else if (Control* found = Find(control)) {
      found->style = value;
      ApplyFocusability(*found);
    }
  });
}

void GtkHost::SetProgressRange(ControlId control, int low, int high) {
  m_ui.Update(control, kRangeUpdate, UiCoalescer::ValueOf(low, high), [=, this] {
    if (Control* found = Find(control)) {
      found->progressLow = low;
      found->progressHigh = high;
      ApplyProgress(*found);
    }
  });
}

void GtkHost::SetProgressPos(ControlId control, int position) {
  m_ui.Update(control, kPositionUpdate, static_cast<std::uint32_t>(position), [=, this] {
    if (Control* found = Find(control)) {
      found->progressPos = position;
      ApplyProgress(*found);
    }
  });
}

// The coalesced update already returns without waiting, so posting needs nothing more than
// setting.
void GtkHost::PostProgressPos(ControlId control, int position) { SetProgressPos(control, position); }

// Worked examples: with range 0..100, position 150 is clamped to 100 and gives fraction 1.0. A
// range of 10..10 has span 0 and shows 0. A reversed range of 100..0 still clamps into 0..100, but
// its negative span also shows 0.
void GtkHost::ApplyProgress(Control& control) {
  if (control.controlClass != ControlClass::Progress) return;
  // The bar keeps its position inside its range, as a progress bar does.
  control.progressPos = std::clamp(control.progressPos, std::min(control.progressLow, control.progressHigh),
                                   std::max(control.progressLow, control.progressHigh));
  const int span = control.progressHigh - control.progressLow;
  const double fraction = span > 0 ? static_cast<double>(control.progressPos - control.progressLow) / span : 0.0;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(control.widget), fraction);
}

// Statics that report clicks can be reached with Tab and clicked with Enter or Space too.
void GtkHost::ApplyFocusability(Control& control) {
  // Only real buttons with kTabStop can take the focus, not group-box frames; only text statics
  // with kStaticNotify can; image statics and progress bars never can.
  bool focusable = false;
  if (control.controlClass == ControlClass::Button) {
    focusable = control.label && GTK_IS_BUTTON(control.widget) && (control.style & style::kTabStop);
  } else if (control.controlClass == ControlClass::Static) {
    focusable = control.label && (control.style & style::kStaticNotify);
    // Assistive tools announce clickable text as a link.
    atk_object_set_role(gtk_widget_get_accessible(control.widget), focusable ? ATK_ROLE_LINK : ATK_ROLE_PANEL);
  }
  gtk_widget_set_can_focus(control.widget, focusable);
}

// Decoded once per resource id and kept in m_images for the host's lifetime, including an empty
// list for an unknown id or undecodable data. The pointers returned are borrowed from that cache.
std::vector<GdkPixbuf*> GtkHost::Images(int resourceId) {
  auto cached = m_images.find(resourceId);
  if (cached == m_images.end()) {
    std::vector<GObjectPtr<GdkPixbuf>> decoded;
    if (const ImageResource* resource = FindImageResource(resourceId)) {
      for (const auto& png : resource->pngImages) {
        const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
        const bool complete = loader && gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
                              gdk_pixbuf_loader_close(loader.get(), nullptr);
        GdkPixbuf* pixbuf = complete ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
        // The extra reference keeps the pixbuf alive after the loader is unreferenced at the end
        // of this iteration.
        if (pixbuf) decoded.emplace_back(GDK_PIXBUF(g_object_ref(pixbuf)));
      }
    }
    cached = m_images.emplace(resourceId, std::move(decoded)).first;
  }
  std::vector<GdkPixbuf*> images;
  for (const auto& image : cached->second) images.push_back(image.get());
  return images;
}

void GtkHost::SetImage(ControlId control, int resourceId) {
  m_ui.Send([=, this] {
    const std::vector<GdkPixbuf*> images = Images(resourceId);
    if (control == kDialogWindow) {
      if (!m_window) return;
      GList* list = nullptr;
      // Only the GList is freed after the call; the pixbufs stay owned by m_images.
      for (GdkPixbuf* image : images) list = g_list_append(list, image);
      gtk_window_set_icon_list(GTK_WINDOW(m_window.get()), list);
      g_list_free(list);
      return;
    }
    Control* found = Find(control);
    if (!found || !found->image) return;
    if (images.empty()) {
      gtk_image_clear(GTK_IMAGE(found->image));
      return;
    }
    // A bitmap shows its one image; an icon the image of the standard icon size.
    GdkPixbuf* shown = images.front();
    // The last image exactly kIconSize wide wins; with none that wide, the first image is shown.
    for (GdkPixbuf* image : images) {
      if (gdk_pixbuf_get_width(image) == kIconSize) shown = image;
    }
    gtk_image_set_from_pixbuf(GTK_IMAGE(found->image), shown);
    // Image statics take the size of their image, keeping their top-left corner.
    MoveControl(*found, {found->rect.left, found->rect.top, found->rect.left + gdk_pixbuf_get_width(shown),
                         found->rect.top + gdk_pixbuf_get_height(shown)});
  });
}

bool GtkHost::HasCursor(CursorShape shape) {
  bool available = false;
  m_ui.Send([&] {
    // Availability is checked by creating the named cursor and dropping it at once.
    const GObjectPtr<GdkCursor> cursor(gdk_cursor_new_from_name(gdk_display_get_default(), CursorName(shape)));
    available = cursor != nullptr;
  });
  return available;
}

void GtkHost::ApplyCursor(GdkWindow* window, std::optional<CursorShape> shape) {
  if (!window) return;
  // While any wait is open the wait cursor replaces every shape. A null cursor makes the window
  // use its parent's cursor.
  if (m_waitCursorDepth > 0) shape = CursorShape::Wait;
  GObjectPtr<GdkCursor> cursor;
  if (shape) cursor.reset(gdk_cursor_new_from_name(gdk_window_get_display(window), CursorName(*shape)));
  gdk_window_set_cursor(window, cursor.get());
}

void GtkHost::SetCursor(CursorShape shape) {
  m_ui.Send([=, this] {
    if (m_window) ApplyCursor(gtk_widget_get_window(m_window.get()), shape);
  });
}

void GtkHost::BeginWaitCursor() {
  m_ui.Send([this] {
    // A depth count, so nested Begin/End pairs keep the wait cursor until the outermost End.
    // EndWaitCursor asks for the ordinary cursor, which ApplyCursor turns back into Wait while the
    // depth is still above 0, and an unmatched End leaves the depth at 0.
    ++m_waitCursorDepth;
    if (!m_window) return;
    ApplyCursor(gtk_widget_get_window(m_window.get()), CursorShape::Wait);
    // The UI thread may now be busy for a while without returning to the main loop.
    gdk_display_flush(gdk_display_get_default());
  });
}

void GtkHost::EndWaitCursor() {
  m_ui.Send([this] {
    m_waitCursorDepth = std::max(0, m_waitCursorDepth - 1);
    if (m_window) ApplyCursor(gtk_widget_get_window(m_window.get()), std::nullopt);
  });
}

// The client rectangle is ignored: the tooltip covers the whole widget. UpdateTipText only changes
// controls that AddTool has already given a tooltip.
void GtkHost::AddTool(ControlId control, std::string_view text, Rect /*client*/) {
  m_ui.Send([this, control, value = std::string(text)] {
    if (Control* found = Find(control)) {
      found->hasTooltip = true;
      gtk_widget_set_tooltip_text(found->widget, WindowTextToUtf8(value).c_str());
    }
  });
}

void GtkHost::UpdateTipText(ControlId control, std::string_view text) {
  m_ui.Send([this, control, value = std::string(text)] {
    if (Control* found = Find(control); found && found->hasTooltip) {
      gtk_widget_set_tooltip_text(found->widget, WindowTextToUtf8(value).c_str());
    }
  });
}

// A static is painted as the platform paints one: the handler may erase its background (with
// the dialog's own), then the control's colour answer, passed through the dialog's, gives the
// background and the text colour.
void GtkHost::PaintStatic(Control& control, cairo_t* cr) {
  const int width = gtk_widget_get_allocated_width(control.widget);
  const int height = gtk_widget_get_allocated_height(control.widget);
  // The erase comes first so that a solid colour answer, if any, is drawn on top of the dialog's
  // background.
  if (control.handler && control.handler->OnEraseBackground() && m_window) {
    gtk_render_background(gtk_widget_get_style_context(m_window.get()), cr, 0, 0, width, height);
  }
  ControlColors colors;
  if (control.handler) control.handler->OnControlColors(colors);
  // The dialog's OnCtlColor receives the control's own answer and may replace it, but only while
  // the dialog is open.
  if (m_ui.Dialog() && m_ui.IsOpen()) colors = m_ui.Dialog()->OnCtlColor(control.id, colors);
  if (colors.background == ControlColors::Background::Solid) {
    SetSourceColor(cr, colors.solidColor);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
  }
  // The CSS is reloaded only when the answered colour differs from the one already applied, not on
  // every paint.
  if (control.label && colors.text != control.textColor) {
    // Takes effect at the next frame; the colour then stays until the answer changes.
    control.textColor = colors.text;
    ApplyOwnStyle(control);
  }
}

// Each control gets one provider, attached to its label if it has one and otherwise to its widget.
// It sits one step above the dialog-wide CSS, so its min-height and colour override those rules.
void GtkHost::ApplyOwnStyle(Control& control) {
  GtkWidget* styled = control.label ? control.label : control.widget;
  if (!control.css) {
    control.css.reset(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(styled), GTK_STYLE_PROVIDER(control.css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  // An empty string, loaded when neither rule applies, clears any rule the provider had before.
  char css[160] = "";
  if (control.controlClass == ControlClass::Progress) {
    // The bar fills its rectangle, as a progress control does (GTK would draw a thin trough).
    const int inner = std::max(0, control.rect.Height() - 2);
    std::snprintf(css, sizeof css, "trough { min-height: %dpx; } progress { min-height: %dpx; }", inner, inner);
  } else if (control.textColor) {
    const Color c = *control.textColor;
    // Bytes are written red first: colour 0x0000FF becomes "#ff0000".
    std::snprintf(css, sizeof css, "label { color: #%02x%02x%02x; }", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  gtk_css_provider_load_from_data(control.css.get(), css, -1, nullptr);
}

void GtkHost::PointerOver(Control& control, Point client) {
  // Remembered for the rest of the dialog; DestroyDialog clears it together with the controls it
  // points into.
  m_pointerControl = &control;
  GdkWindow* window = m_window ? gtk_widget_get_window(m_window.get()) : nullptr;
  // The handler answers first; without an answer the pointer is the ordinary one.
  if (m_waitCursorDepth > 0 || !control.handler || !control.handler->OnSetCursor()) ApplyCursor(window, std::nullopt);
  if (control.handler) control.handler->OnMouseMove(client);
}

void GtkHost::ClickStatic(Control& control) {
  if (!(control.style & style::kStaticNotify)) return;
  // Only the id is captured and looked up again when served, because the dialog may have closed
  // and its controls been freed in between.
  m_ui.Post([this, id = control.id] {
    if (!m_ui.IsOpen()) return;
    if (WindowHandler* handler = HandlerOf(id)) handler->OnClicked();
  });
}

void GtkHost::Command(ControlId control) {
  // Checked again when served: a command queued before the dialog closed is then dropped.
  m_ui.Post([this, control] {
    if (m_ui.IsOpen() && m_ui.Dialog()) m_ui.Dialog()->OnCommand(control);
  });
}

}  // namespace platform
