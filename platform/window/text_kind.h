// Texts that differ only in their numbers, such as the transfer updates "Read 2048 bytes
// (10.5 Kb/s)" and "Read 4096 bytes (11.0 Kb/s)", are of one kind: one may stand for another.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` with each run of digits replaced by '#'.
std::string TextKind(std::string_view text);

}  // namespace platform
