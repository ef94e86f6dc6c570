// Files as the publisher's tool reads and writes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace publish {

[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::string& path);
// Written whole: a new file beside it, renamed over it; `mode` for a new file.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode = 0644);
// Created owner-only, never over an existing file.
[[nodiscard]] bool CreatePrivateFile(const std::string& path, const std::string& content);

// Public keys in the form the build option takes: one a line, 130 hex digits; blank lines and
// "#" comments left out. Nothing, with `error`, when a line is not a key.
[[nodiscard]] std::optional<std::vector<platform::crypto::PublicKey>> ParseKeyFile(const std::string& text,
                                                                                    std::string& error);

}  // namespace publish
