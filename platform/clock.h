// Time as the system sees it: local-time seconds, whole-second differences, sleeping and
// bounded waits. Everything that measures or waits goes through TheClock() so that tests can
// replace it with a clock they step by hand.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class Event;

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds field (0..59) of the current local time.
  virtual int LocalSecondsField() = 0;
  // Current local time in whole seconds; differences give elapsed whole seconds.
  virtual std::int64_t LocalTimeSeconds() = 0;
  // Current UTC time in whole seconds since 1970-01-01 00:00:00, for expiry times.
  virtual std::int64_t UtcSeconds() = 0;
  // Monotonic milliseconds, for timers and bounded waits.
  virtual std::int64_t SteadyMilliseconds() = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // Waits until the event is set or the time has passed; true when the event is set.
  virtual bool Wait(Event& event, std::uint32_t milliseconds) = 0;
};

Clock& TheClock();

// Installs a clock for the lifetime of this object (tests only; not thread-safe to swap while
// other threads use the clock).
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(Clock& clock);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  Clock* m_previous;
};

}  // namespace platform
