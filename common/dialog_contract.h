// What the worker knows of the dialog: the two controls it writes to and the one message it
// posts. The dialog's other resource ids live with the application.
#pragma once

#include "platform/window.h"

inline constexpr platform::ControlId IDC_PROGRESS = 1001;
inline constexpr platform::ControlId IDC_STATUS = 1002;

// Posted by the worker once the package has been written and started; both parameters 0.
inline constexpr unsigned WM_SETUP_DONE = platform::kUserMessage + 1;
// Posted by the worker as its last act when it has ended without starting a package, and by
// the worker of an unattended run whichever way it ended; both parameters 0. The run's
// outcome is in g_setupOutcome.
inline constexpr unsigned WM_SETUP_ENDED = platform::kUserMessage + 2;
