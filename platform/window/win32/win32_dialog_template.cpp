/*
 * Serializes a DialogTemplate into the 16-bit words of an extended in-memory Win32 dialog
 * template. TemplateWriter appends words: Dword writes the low half first, strings are UTF-16
 * units ending in a zero, and AlignDword pads before each control item. The header holds the
 * style, size and caption, and the font fields only when the set-font style bit is present. Each
 * control adds its style, geometry, id and class, then an image resource ordinal or its text.
 */
#include "platform/window/win32/win32_dialog_template.h"

#include <string_view>

#include "platform/window/win32/win32_text.h"

namespace platform {
namespace {

constexpr std::uint32_t kDsSetFont = 0x40;
constexpr std::uint16_t kButtonAtom = 0x0080;
constexpr std::uint16_t kStaticAtom = 0x0082;
constexpr std::uint16_t kOrdinal = 0xFFFF;

class TemplateWriter {
 public:
  void Word(std::uint16_t value) { m_words.push_back(value); }
  void Dword(std::uint32_t value) {
    Word(static_cast<std::uint16_t>(value & 0xFFFF));
    Word(static_cast<std::uint16_t>(value >> 16));
  }
  // Narrowing through int16 keeps the two's-complement bits of negative coordinates.
  void Short(int value) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))); }
  void String(std::wstring_view text) {
    for (const wchar_t c : text) Word(static_cast<std::uint16_t>(c));
    Word(0);
  }
  void AlignDword() {
    // Alignment counts from the start of the words: an odd count means the next item would start
    // two bytes past a four-byte boundary.
    if (m_words.size() % 2 != 0) Word(0);
  }
  std::vector<std::uint16_t> Take() { return std::move(m_words); }

 private:
  std::vector<std::uint16_t> m_words;
};

// Button and Static are written as the ordinal marker followed by a predefined class atom; the
// progress bar is written by its class name.
void WriteClass(TemplateWriter& out, ControlClass controlClass) {
  switch (controlClass) {
    case ControlClass::Button:
      out.Word(kOrdinal);
      out.Word(kButtonAtom);
      return;
    case ControlClass::Static:
      out.Word(kOrdinal);
      out.Word(kStaticAtom);
      return;
    case ControlClass::Progress:
      out.String(L"msctls_progress32");
      return;
  }
}

}  // namespace

std::vector<std::uint16_t> BuildWin32DialogTemplate(const DialogTemplate& dialog, bool visible) {
  TemplateWriter out;
  // Version 1 followed by 0xFFFF marks the extended template form.
  out.Word(1);  // DLGTEMPLATEEX
  out.Word(kOrdinal);
  out.Dword(0);  // help id
  out.Dword(dialog.extendedStyle);
  // With visible false, the visible bit is cleared, so the dialog is created hidden.
  out.Dword(visible ? dialog.style : dialog.style & ~style::kVisible);
  out.Word(static_cast<std::uint16_t>(dialog.controls.size()));
  out.Short(0);
  out.Short(0);
  out.Short(dialog.dialogUnits.cx);
  out.Short(dialog.dialogUnits.cy);
  out.Word(0);  // no menu
  out.Word(0);  // the dialog class
  out.String(WindowTextToWide(dialog.caption));
  // The font fields are written only with the set-font bit, which is the only case in which the
  // template carries them.
  if (dialog.style & kDsSetFont) {
    out.Word(static_cast<std::uint16_t>(dialog.fontPoints));
    out.Word(400);     // weight
    out.Word(0x0100);  // not italic; DEFAULT_CHARSET
    out.String(WindowTextToWide(dialog.fontFace));
  }
  for (const ControlTemplate& control : dialog.controls) {
    out.AlignDword();
    out.Dword(0);  // help id
    out.Dword(0);  // extended style
    out.Dword(control.style);
    out.Short(control.dialogUnits.left);
    out.Short(control.dialogUnits.top);
    out.Short(control.dialogUnits.Width());
    out.Short(control.dialogUnits.Height());
    out.Dword(static_cast<std::uint32_t>(control.id));
    WriteClass(out, control.controlClass);
    // A nonzero image resource replaces the text with an ordinal naming that resource.
    if (control.imageResource != 0) {
      out.Word(kOrdinal);
      out.Word(static_cast<std::uint16_t>(control.imageResource));
    } else {
      out.String(WindowTextToWide(control.text));
    }
    out.Word(0);  // no creation data
  }
  return out.Take();
}

}  // namespace platform
