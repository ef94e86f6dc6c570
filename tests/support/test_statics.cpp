// The program's process-wide objects for test executables, in the program's order (the
// application object itself is left out).
#include <string>

#include "common/shared_state.h"
#include "setup/list_keys.h"
#include "text/localized_strings.h"

CLocalizedStrings g_texts;
CLockedString g_strTempSetupPath;
std::string g_strBrowserCommand;

// Test executables are built without server-list keys, as a keyless program is.
std::span<const std::string_view> BuiltInListKeyTexts() { return {}; }
