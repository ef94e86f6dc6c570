#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/threads.h"

namespace platform {
namespace {

class SystemClock final : public Clock {
 public:
  int LocalSecondsField() override {
    std::tm local{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
    return local.tm_sec % 60;  // a leap second reads as 0, as a 0..59 field must
  }

  // Asked once per downloaded block: the zone's offset is worked out again only when the
  // second changes, not on every call.
  std::int64_t LocalTimeSeconds() override {
    thread_local std::time_t s_second = -1;
    thread_local long s_offset = 0;
    const std::time_t now = std::time(nullptr);
    if (now != s_second) {
      std::tm local{};
      localtime_r(&now, &local);
      s_second = now;
      s_offset = local.tm_gmtoff;
    }
    return static_cast<std::int64_t>(now) + s_offset;
  }

  std::int64_t UtcSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  std::int64_t SteadyMilliseconds() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  void Sleep(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

  bool Wait(Event& event, std::uint32_t milliseconds) override { return event.WaitFor(milliseconds); }
};

SystemClock g_systemClock;
Clock* g_clock = &g_systemClock;

}  // namespace

Clock& TheClock() { return *g_clock; }

ScopedClockOverride::ScopedClockOverride(Clock& clock) : m_previous(g_clock) { g_clock = &clock; }
ScopedClockOverride::~ScopedClockOverride() { g_clock = m_previous; }

}  // namespace platform
