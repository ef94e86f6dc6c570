// The program's process-wide objects, in the order they must be constructed: the
// application, the UI texts (which read the language now), the temporary package path, the
// cached browser command. Destroyed in reverse order at exit.
#include <string>

#include "app/setup_loader_app.h"
#include "common/shared_state.h"
#include "text/localized_strings.h"

CSetupLoaderApp theApp;
CLocalizedStrings g_texts;
CLockedString g_strTempSetupPath;
std::string g_strBrowserCommand;
