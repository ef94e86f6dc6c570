// The retrieval worker: fetches the server list, tries the mirrors one after another until one
// delivers a whole package, writes it to a temporary program file and starts it, and otherwise
// sends the user to the reload page.
#pragma once

#include "platform/window.h"

// Thread procedure; `pParam` is the dialog's platform::WindowHost, which outlives the thread.
// Reaches the dialog only through its status line (control 1002) and progress bar (control
// 1001), by way of the downloader, and by posting WM_SETUP_DONE once the package has started.
// Returns 0 on every path.
unsigned SetupWorkerThread(void* pParam);

// Text 9 in a modal error box over the dialog, then the reload page in the user's browser.
void FallBackToReloadPage(platform::WindowHost* pHost);
