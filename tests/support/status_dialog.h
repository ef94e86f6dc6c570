// The status/progress dialog in miniature, one template for every test (and benchmark) that
// drives a dialog: the status line and progress bar a worker writes to and, when asked for,
// Cancel and a Save button hidden until the download is done, at the product dialog's places.
#pragma once

#include <string>

#include "platform/dialog_template.h"
#include "platform/window.h"

namespace kestrel::test {

// The product dialog's ids for these controls.
inline constexpr platform::ControlId kProgressId = 1001;
inline constexpr platform::ControlId kStatusId = 1002;
inline constexpr platform::ControlId kSaveId = 1003;

struct StatusDialogOptions {
  std::string caption = "Download";
  std::string status = "";  // the status line's text before anything is written to it
  bool cancel = false;  // with a Cancel button
  bool save = false;    // with a hidden Save button
};

inline platform::DialogTemplate StatusDialog(const StatusDialogOptions& options = {}) {
  using platform::ControlClass;
  const std::uint32_t visible = platform::style::kVisible;
  platform::DialogTemplate dialog;
  dialog.caption = options.caption;
  dialog.dialogUnits = {314, 127};
  dialog.controls = {
      {kStatusId, ControlClass::Static, options.status, visible, {15, 66, 299, 77}},
      {kProgressId, ControlClass::Progress, "", visible, {13, 85, 247, 99}},
  };
  if (options.cancel) dialog.controls.push_back({platform::kIdCancel, ControlClass::Button, "Cancel", visible, {251, 84, 301, 98}});
  if (options.save) dialog.controls.push_back({kSaveId, ControlClass::Button, "Save", 0, {29, 84, 247, 98}});
  return dialog;
}

}  // namespace kestrel::test
