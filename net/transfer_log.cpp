/*
 * Writes one diagnostics-log line per response and one per finished transfer, each composed in
 * full before a single Write.
 */
#include "net/transfer_log.h"

#include <string>

#include "common/diagnostics_log.h"
#include "platform/clock.h"
#include "platform/locale.h"

void LogResponse(std::string_view strWhat, const platform::http::File& file) {
  std::string strLine(strWhat);
  const auto status = file.QueryStatusCode();
  // A missing status or length is logged as missing rather than as 0.
  strLine += status ? ": HTTP " + std::to_string(*status) : std::string(": no HTTP status");
  const auto length = file.QueryContentLength();
  strLine += length ? ", Content-Length " + std::to_string(*length) : std::string(", no numeric Content-Length");
  g_runLog.Write(strLine);
}

void LogTransferEnd(std::uint32_t dwReceived, std::uint32_t dwFrom, std::int64_t tStart, std::string_view strReason) {
  // The elapsed time is taken from the steady clock, so tStart must also come from
  // SteadyMilliseconds.
  const std::int64_t nTaken = platform::TheClock().SteadyMilliseconds() - tStart;
  // A dwFrom of 0 adds nothing; 1000 adds " continuing from byte 1000".
  const std::string strFrom = dwFrom > 0 ? " continuing from byte " + std::to_string(dwFrom) : std::string();
  g_runLog.Write("received " + std::to_string(dwReceived) + " bytes" + strFrom + " in " + std::to_string(nTaken) +
                 " ms: " + platform::WindowTextToUtf8(strReason));
}
