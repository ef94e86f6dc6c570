// Whether a mirror's answer to a request for the rest of a body can be joined to the bytes
// already held. Only an answer that is exactly that rest is joined: anything else would put
// bytes at the wrong place, which no later check could undo short of the whole body's hash.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/http.h"

enum class RangeAnswer {
  kTheRest,    // 206, Content-Range "bytes <from>-<total - 1>/<total>", Content-Length total - from
  kWholeBody,  // 200 with Content-Length total: the range was ignored; read from its start
  kUnusable,   // anything else: ask again for the whole body
};

// The answer to "Range: bytes=<dwFrom>-" for a body of dwTotal bytes, dwFrom < dwTotal.
[[nodiscard]] RangeAnswer JudgeRangeAnswer(std::optional<std::uint32_t> status,
                                           const std::optional<platform::http::ContentRange>& range,
                                           std::optional<std::uint32_t> contentLength, std::uint32_t dwFrom,
                                           std::uint32_t dwTotal);
