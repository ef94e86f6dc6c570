// Text statics that must show their whole caption inside the dialog: where one goes when it is
// placed wider than the dialog, and which of its points are over its text.
#pragma once

#include "platform/geometry.h"
#include "platform/win32/windows_api.h"

namespace platform {

// Where a child control asked to be at `requested` (dialog client coordinates) is placed so that
// it stays inside the dialog's client area `client`, as the GTK host keeps it. A centred text is
// moved sideways while it fits, a left or right aligned one keeps that edge; a text that cannot
// fit on one line wraps, as the static draws it, and the control is made as tall as its lines
// and as wide as the longest, moved up where its lines would reach below the dialog.
[[nodiscard]] Rect FitControlIntoDialog(HWND control, Rect requested, SIZE client);

// Whether `point` (the control's client coordinates) is over a line of a text static's caption,
// as the static draws it; any other control is all "text".
[[nodiscard]] bool IsOverStaticText(HWND control, POINT point);

}  // namespace platform
