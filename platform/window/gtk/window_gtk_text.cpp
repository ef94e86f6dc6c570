// Texts and fonts: the UI font, text sizes, control fonts, captions with their mnemonics.
#include <cmath>

#include "platform/locale.h"
#include "platform/window/gtk/window_gtk.h"

namespace platform {
namespace {

// This style bit turns off mnemonic parsing for static controls. ApplyText ignores it for buttons.
constexpr std::uint32_t kStaticNoPrefix = 0x0080;

// Height is treated as a pixel size; for example, height 13 becomes 13 × PANGO_SCALE Pango units.
// Weight is cast straight to PangoWeight, so it must already be on Pango's numeric scale, as
// ReadUiFont produces.
FontDescriptionPtr DescriptionOf(const Font& font) {
  FontDescriptionPtr description(pango_font_description_new());
  pango_font_description_set_family(description.get(), font.face.c_str());
  pango_font_description_set_absolute_size(description.get(), static_cast<double>(font.height) * PANGO_SCALE);
  pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(font.weight));
  return description;
}

}  // namespace

// A point size is converted to pixels using the screen DPI: "Sans 10" at 96 dpi gives 10 × 96 / 72
// = 13.33, which rounds to 13. An unknown DPI (zero or less) falls back to 96, a missing setting
// falls back to "Sans 10", and a non-positive height falls back to 13.
Font GtkHost::ReadUiFont() {
  GCharPtr name;
  {
    gchar* value = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &value, nullptr);
    name.reset(value);
  }
  const FontDescriptionPtr description(pango_font_description_from_string(name ? name.get() : "Sans 10"));
  Font font;
  const char* family = pango_font_description_get_family(description.get());
  font.face = family ? family : "Sans";
  const double size = static_cast<double>(pango_font_description_get_size(description.get())) / PANGO_SCALE;
  double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  if (dpi <= 0) dpi = 96;
  font.height = static_cast<int>(std::lround(pango_font_description_get_size_is_absolute(description.get())
                                                 ? size
                                                 : size * dpi / 72));
  if (font.height <= 0) font.height = 13;
  font.weight = pango_font_description_get_weight(description.get());
  return font;
}

// The layout is created from the control's label when it has one, so it uses that label's Pango
// context; otherwise it comes from the dialog window. The font is chosen in this order: the
// explicit font, then the control's own font, then the UI font when no control is found. If the
// control's own font is empty, no description is set and the widget's font applies.
GObjectPtr<PangoLayout> GtkHost::LayoutFor(ControlId control, std::string_view text,
                                           const std::optional<Font>& font) const {
  const Control* found = control == kDialogWindow ? nullptr : Find(control);
  GtkWidget* widget = found && found->label ? found->label : m_window.get();
  GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(widget, nullptr));
  const std::string utf8 = WindowTextToUtf8(text);
  pango_layout_set_text(layout.get(), utf8.c_str(), static_cast<int>(utf8.size()));
  const std::optional<Font> used = font ? font : found ? found->font : std::optional<Font>(m_uiFont);
  if (used) pango_layout_set_font_description(layout.get(), DescriptionOf(*used).get());
  return layout;
}

// This runs on the UI thread and waits for the result. The dialog window reports the UI font only
// while the dialog is open, and an unknown id yields nullopt.
std::optional<Font> GtkHost::GetFont(ControlId control) {
  std::optional<Font> font;
  m_ui.Send([&] {
    if (control == kDialogWindow) {
      if (m_ui.IsOpen()) font = m_uiFont;
    } else if (const Control* found = Find(control)) {
      font = found->font;
    }
  });
  return font;
}

// Unlike GetFont, this is read directly rather than through the UI thread.
std::optional<Font> GtkHost::DefaultGuiFont() { return m_uiFont; }

// Unknown ids are ignored. A redraw is queued only when redraw is true.
void GtkHost::SetFont(ControlId control, const std::optional<Font>& font, bool redraw) {
  m_ui.Send([=, this] {
    if (Control* found = Find(control)) {
      found->font = font;
      ApplyFont(*found);
      if (redraw) gtk_widget_queue_draw(found->widget);
    }
  });
}

Size GtkHost::MeasureText(ControlId control, std::string_view text, const std::optional<Font>& font) {
  Size size;
  m_ui.Send([&] {
    const GObjectPtr<PangoLayout> layout = LayoutFor(control, text, font);
    // This gives the layout's logical extents in pixels, which include every line of multi-line
    // text.
    pango_layout_get_pixel_size(layout.get(), &size.cx, &size.cy);
  });
  return size;
}

// With no font and a scale of 1, the attributes are cleared and the label returns to its theme
// font. Otherwise a fresh attribute list replaces the old one, and an underline is applied only
// together with a font.
void GtkHost::ApplyFont(Control& control) {
  if (!control.label) return;
  if (!control.font && control.textScale == 1.0) {
    gtk_label_set_attributes(GTK_LABEL(control.label), nullptr);
    return;
  }
  const PangoAttrListPtr attributes(pango_attr_list_new());
  if (control.font) {
    pango_attr_list_insert(attributes.get(), pango_attr_font_desc_new(DescriptionOf(*control.font).get()));
    if (control.font->underline) pango_attr_list_insert(attributes.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  }
  // The scale is applied on top of the font description; for example, 1.2 makes the text 20%
  // larger.
  if (control.textScale != 1.0) pango_attr_list_insert(attributes.get(), pango_attr_scale_new(control.textScale));
  gtk_label_set_attributes(GTK_LABEL(control.label), attributes.get());
}

void GtkHost::ApplyText(Control& control) {
  if (!control.label) return;
  const std::string utf8 = WindowTextToUtf8(control.text);
  // Buttons always parse mnemonics. Static controls parse them unless kStaticNoPrefix is set in
  // their style.
  const bool mnemonics = control.controlClass == ControlClass::Button || !(control.style & kStaticNoPrefix);
  if (mnemonics) {
    gtk_label_set_text_with_mnemonic(GTK_LABEL(control.label), MnemonicTextForGtk(utf8).c_str());
  } else {
    gtk_label_set_text(GTK_LABEL(control.label), utf8.c_str());
  }
}

// Converts &-style mnemonics into GTK underscores. A literal '_' is doubled so GTK shows it, "&&"
// becomes a plain '&', "&x" becomes "_x", and a trailing lone '&' is dropped. For example, "Save
// && _Exit &Now" becomes "Save & __Exit _Now".
std::string MnemonicTextForGtk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 4);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      if (i + 1 < utf8.size() && utf8[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < utf8.size()) {
        out += '_';
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace platform
