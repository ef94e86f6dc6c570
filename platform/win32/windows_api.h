// <windows.h> for the Win32 back ends, and only for them.
//
// The Windows headers define a handful of names the platform contracts use as plain
// identifiers (DeleteFile, MoveFile, ...) as macros for their A/W variants. A file that saw
// the macro would define or call platform::files::DeleteFileW while every other file asks for
// platform::files::DeleteFile. So they are undefined here, exactly these, and the back ends
// call the Windows functions by their explicit W names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef DeleteFile
#undef MoveFile
#undef GetTempPath
#undef GetTempFileName
#undef MessageBox
#undef PostMessage
#undef SetWindowText
#undef GetWindowText
#undef IDC_ARROW
#undef PrefetchForWrite
