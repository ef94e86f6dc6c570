// Opening a URL in the user's browser: the registered "http" open command when the per-user
// switch allows it, else the shell's "open" verb. Runs on the dialog's thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

// The registered browser command, read once: empty until a read succeeds, then kept for the
// rest of the run. Defined with the program's other process-wide objects.
extern std::string g_strBrowserCommand;

// The working buffers' size, terminating NUL included: a command or a command line longer
// than kBrowserCommandLineLimit - 1 bytes does not fit.
inline constexpr std::size_t kBrowserCommandLineLimit = 3000;

// Tries the registered command first (unless the switch
// HKEY_CURRENT_USER\Software\Keldane\Quillon "_SETUP_USE_SMART_OPEN_URL" reads 0), then the
// shell. Reports nothing and does not wait for the browser; a null URL opens nothing. `hwndOwner` goes to the shell
// only; this platform has no owner windows for it, so it is not looked at.
void OpenUrlInBrowser(const char* lpszUrl, const void* hwndOwner, int nShowCmd);

// A copy of g_strBrowserCommand, after reading HKEY_CLASSES_ROOT\http\shell\open\command
// when the cache is still empty. Empty when no command can be had.
std::string GetBrowserCommand();

// The command line that opens `strUrl` with the browser command `strCommand` ("%1" the URL's
// place, "%2" anywhere making the URL go at the end). Both are taken up to a NUL byte. When
// the command or the line would not fit the limit, `strResult` is set empty: the caller then
// opens the URL with the shell instead.
void BuildBrowserCommandLine(const std::string& strCommand, const std::string& strUrl, std::string& strResult);

// The shell's open, looked up at the time of the call: 0 when the desktop's opener cannot be
// had; else the shell's result (> 32 started). The shell knows only the "open" verb (or none,
// which means it) and takes no parameters or working directory: anything else gives 31, as
// a verb without a handler does.
std::intptr_t DynamicShellExecute(const void* hwndOwner, const char* lpVerb, const char* lpFile,
                                  const char* lpParameters, const char* lpDirectory, int nShowCmd);

// Reads a value's text (up to its first NUL, never past the bytes read) into *pstrValue.
// False, with *pstrValue unchanged, when the key or value cannot be read.
bool ReadRegistryString(const char* lpszValueName, std::string* pstrValue, const char* lpszSubKey,
                        platform::registry::Root hRootKey);

// The value's text as a number by the atol rules (leading blanks, optional sign, the decimal
// digits up to the first other character, 0 without digits; out of range: the nearest
// limit); `lDefault` when the value cannot be read.
long ReadRegistryNumber(const char* lpszValueName, long lDefault, const char* lpszSubKey,
                        platform::registry::Root hRootKey);
