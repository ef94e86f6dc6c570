// The loader's process-wide objects that its libraries refer to; the tool shows no dialog
// and has no built-in keys (verify takes them from a file).
#include <span>
#include <string>
#include <string_view>

#include "common/shared_state.h"
#include "setup/list_verification.h"
#include "text/localized_strings.h"

CLocalizedStrings g_texts;
CLockedString g_strTempSetupPath;
std::string g_strBrowserCommand;

std::span<const std::string_view> BuiltInListKeyTexts() { return {}; }
