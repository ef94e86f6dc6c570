// The diagnostics log's lines about responses and transfers: one per response and one per
// finished body, never one per block.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/http.h"

// "<what>: HTTP <status>, Content-Length <n>" for a response whose headers have arrived.
void LogResponse(std::string_view strWhat, const platform::http::File& file);

// How a body's transfer ended: the bytes received, the byte it continued from (0: the body's
// start), the time since tStart (steady milliseconds) and why it ended.
void LogTransferEnd(std::uint32_t dwReceived, std::uint32_t dwFrom, std::int64_t tStart, std::string_view strReason);
