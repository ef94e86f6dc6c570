// The regedit export format, read into keys and their values' raw bytes. Pure text in, data
// out, so that it can be tested and fuzzed without files.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace platform::registry {

// Values as registry.h's ValueMap ("@" in the file is the unnamed value, hex data as written).
// Full key path in lower case with its root ("hkey_current_user\software\...").
using KeyMap = std::map<std::string, ValueMap>;

// Keys and values of a file that starts with "REGEDIT4" or "Windows Registry Editor Version
// 5.00"; anything else gives no keys. A line that does not parse is left out, and with it
// nothing else: no partial value is ever taken. Key and value names compare case-insensitively
// as the registry's do. "[-key]" sections and "name"=- lines delete, as an import would.
[[nodiscard]] KeyMap ParseRegFile(std::string_view text);

}  // namespace platform::registry
