/*
 * Implements the clock on Windows. Local and UTC seconds come from the system FILETIME, and steady
 * milliseconds from the tick count. A global pointer selects the active clock, and
 * ScopedClockOverride swaps it for a test clock and puts it back.
 */
#include "platform/clock.h"

#include "platform/threads.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::int64_t SecondsSince1970(const FILETIME& time) {
  // Joins the two 32-bit halves into one count of 100-ns ticks since 1601.
  const std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // Truncates to whole seconds, then shifts the epoch: 116444736000000000 ticks give 0.
  return ticks / kTicksPerSecond - kSecondsFrom1601To1970;
}

class SystemClock final : public Clock {
 public:
  int LocalSecondsField() override {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    // The modulo maps a leap second of 60 to 0, keeping the field within 0..59.
    return local.wSecond % 60;
  }

  std::int64_t LocalTimeSeconds() override {
    FILETIME utc{};
    FILETIME local{};
    ::GetSystemTimeAsFileTime(&utc);
    // When the conversion fails, the UTC time stands in for local time.
    if (!::FileTimeToLocalFileTime(&utc, &local)) local = utc;
    return SecondsSince1970(local);
  }

  std::int64_t UtcSeconds() override {
    FILETIME utc{};
    ::GetSystemTimeAsFileTime(&utc);
    return SecondsSince1970(utc);
  }

  // GetTickCount64 counts milliseconds since system start and does not wrap as the 32-bit tick
  // count does.
  std::int64_t SteadyMilliseconds() override { return static_cast<std::int64_t>(::GetTickCount64()); }

  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

  bool Wait(Event& event, std::uint32_t milliseconds) override { return event.WaitFor(milliseconds); }
};

SystemClock g_systemClock;
Clock* g_clock = &g_systemClock;

}  // namespace

Clock& TheClock() { return *g_clock; }

// Keeps the previous clock so the destructor can restore it; nested overrides must end in reverse
// order.
ScopedClockOverride::ScopedClockOverride(Clock& clock) : m_previous(g_clock) { g_clock = &clock; }
ScopedClockOverride::~ScopedClockOverride() { g_clock = m_previous; }

}  // namespace platform
