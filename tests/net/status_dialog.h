// A dialog with the two controls the download engine writes to, for the net tests.
#pragma once

#include "platform/dialog_template.h"

namespace kestrel::test {

inline constexpr platform::ControlId kProgressId = 1001;
inline constexpr platform::ControlId kStatusId = 1002;

inline platform::DialogTemplate StatusDialog() {
  platform::DialogTemplate dialog;
  dialog.caption = "Download";
  dialog.dialogUnits = {200, 60};
  dialog.controls = {
      {kProgressId, platform::ControlClass::Progress, "", platform::style::kVisible, {7, 30, 193, 40}},
      {kStatusId, platform::ControlClass::Static, "", platform::style::kVisible, {7, 10, 193, 20}},
  };
  return dialog;
}

}  // namespace kestrel::test
