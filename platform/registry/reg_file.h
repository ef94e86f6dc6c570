// The regedit export format, read into keys and their values' raw bytes. Pure text in, data
// out, so that it can be tested and fuzzed without files.
#pragma once

#include <map>
#include <optional>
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

namespace platform::registry {

// The file text with `valueName` under `keyPath` (full path with its root, as written in a
// section header) set to a dword, every other line kept as it was. An empty text gives a new
// file. Nothing when the text is not a registry file, or when the edit would change anything
// but that one value (a file this cannot edit safely is left alone).
[[nodiscard]] std::optional<std::string> WithDwordValue(std::string_view text, std::string_view keyPath,
                                                        std::string_view valueName, std::uint32_t value);

}  // namespace platform::registry
