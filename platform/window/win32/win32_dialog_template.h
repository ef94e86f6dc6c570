// A dialog template as the in-memory DLGTEMPLATEEX that CreateDialogIndirectParamW takes, so
// that the Win32 dialog is built from the same table as every other host's.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dialog_template.h"

namespace platform {

// The template's words, DWORD-aligned from the start of the vector's data. `visible` false
// leaves WS_VISIBLE out, for a host that shows the dialog itself once it is placed. An image
// static names its resource by ordinal, so the dialog manager loads it from the program.
std::vector<std::uint16_t> BuildWin32DialogTemplate(const DialogTemplate& dialog, bool visible);

}  // namespace platform
