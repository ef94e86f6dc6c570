// <windows.h> for the window host, with the A/W macros that collide with the layer's own
// names (WindowHost::MessageBox, PostMessage, SetWindowText, ...) taken back: this host calls
// the W functions by name.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#undef DeleteFile
#undef MoveFile
#undef GetTempPath
#undef GetTempFileName
#undef MessageBox
#undef PostMessage
#undef SetWindowText
#undef GetWindowText
#undef IDC_ARROW
