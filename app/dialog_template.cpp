#include "app/dialog_template.h"

#include "app/resource_ids.h"

namespace {

using platform::ControlClass;
using platform::ControlTemplate;

// The resource editor's x, y, width, height as the template's left, top, right, bottom.
constexpr platform::Rect Box(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

platform::DialogTemplate MakeTemplate() {
  platform::DialogTemplate dialog;
  dialog.caption = "Quillon setup (download phase)";
  dialog.fontFace = "MS Sans Serif";
  dialog.fontPoints = 8;
  dialog.dialogUnits = {314, 127};
  // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT
  dialog.style = 0x90CA00C0;
  dialog.extendedStyle = 0x00040000;  // WS_EX_APPWINDOW
  dialog.controls = {
      ControlTemplate{platform::kIdCancel, ControlClass::Button, "XXX Cancel", 0x50010000, Box(251, 84, 50, 14)},
      ControlTemplate{IDC_BANNER, ControlClass::Static, "", 0x50020000, Box(0, 0, 313, 51)},
      ControlTemplate{IDC_STATIC, ControlClass::Static, "#177", 0x5000000E, Box(31, 4, 196, 37), IDB_BANNER},
      ControlTemplate{IDC_STATUS_GROUP, ControlClass::Button, "XXX Status:", 0x50000007, Box(7, 54, 300, 51)},
      ControlTemplate{IDC_PROGRESS, ControlClass::Progress, "Progress1", 0x50800001, Box(13, 85, 234, 14)},
      ControlTemplate{IDC_STATUS, ControlClass::Static, "Dloading list of servers...", 0x50020201,
                      Box(15, 66, 284, 11)},
      ControlTemplate{IDC_SAVE, ControlClass::Button, "Save setup package for later reuse", 0x40010000,
                      Box(29, 84, 218, 14)},
      ControlTemplate{IDC_HYPERLINK, ControlClass::Static,
                      "XXX Click HERE if this application has problems downloading  setup package", 0x50020001,
                      Box(0, 113, 313, 9)},
      // Names an icon the resources do not hold, so it shows nothing until it is given one.
      ControlTemplate{IDC_ARROW, ControlClass::Static, "IDI_ARROW", 0x40000003, Box(8, 80, 20, 20)},
  };
  return dialog;
}

}  // namespace

const platform::DialogTemplate& SetupLoaderDialogTemplate() {
  static const platform::DialogTemplate dialog = MakeTemplate();
  return dialog;
}
