// Reading a response's header block (status line, header lines, blank line) as received from
// a server: outside input, so every function accepts any bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/http.h"

namespace platform::http {

// The value of the first header named `name` (case-insensitive), without surrounding blanks.
[[nodiscard]] std::optional<std::string_view> FindHeader(std::string_view block, std::string_view name);

// Content-Length as the downloader needs it: every Content-Length header present, each a plain
// decimal number, all equal and at most 4294967295.
[[nodiscard]] std::optional<std::uint32_t> ParseContentLength(std::string_view block);

// Content-Range as File::QueryContentRange promises it.
[[nodiscard]] std::optional<ContentRange> ParseContentRange(std::string_view block);

}  // namespace platform::http
