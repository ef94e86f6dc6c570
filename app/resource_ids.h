// Every resource and control id of the program, in one place.
#pragma once

#include "common/dialog_contract.h"
#include "platform/window.h"

// Dialog template.
inline constexpr int IDD_SETUPLOADER_DIALOG = 102;

// Icons and the banner bitmap.
inline constexpr int IDR_MAINFRAME = 128;     // the application icon: 16, 32 and 48 pixel images
inline constexpr int IDI_ARROW_DARK = 130;    // the arrow's dark phase: fully transparent
inline constexpr int IDI_ARROW_LIT = 8023;    // the arrow's lit phase: a red arrow pointing right
inline constexpr int IDB_BANNER = 177;        // the banner on a white ground

// String table.
inline constexpr int IDS_SOCKETS_INIT_FAILED = 103;

// Controls of the dialog (IDC_PROGRESS and IDC_STATUS, which the worker writes to, come with
// the worker's contract).
inline constexpr platform::ControlId IDC_STATIC = -1;
inline constexpr platform::ControlId IDC_BANNER = 1000;
inline constexpr platform::ControlId IDC_SAVE = 1003;
inline constexpr platform::ControlId IDC_HYPERLINK = 1004;
inline constexpr platform::ControlId IDC_STATUS_GROUP = 1005;
inline constexpr platform::ControlId IDC_ARROW = 1006;

