// The program's icons and banner, made known to the window layer by resource id.
#pragma once

// Registers icons IDR_MAINFRAME, IDI_ARROW_DARK, IDI_ARROW_LIT and bitmap IDB_BANNER with
// the platform's resource registry. Call once at start-up, before the dialog is built.
void RegisterAppResources();
