// A clock that moves only when told to, or when the code under test sleeps or waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace kestrel::test {

class FakeClock final : public platform::Clock {
 public:
  // Installs itself as TheClock() for its lifetime.
  FakeClock();
  ~FakeClock() override;

  void Advance(std::int64_t milliseconds) { m_millis += milliseconds; }
  void SetLocalSecondsField(int seconds);
  // Total milliseconds slept or waited out through this clock.
  [[nodiscard]] std::int64_t ElapsedMilliseconds() const { return m_millis - m_start; }

  int LocalSecondsField() override;
  std::int64_t LocalTimeSeconds() override { return m_millis / 1000; }
  std::int64_t UtcSeconds() override { return m_millis / 1000; }
  std::int64_t SteadyMilliseconds() override { return m_millis; }
  // Sleeping advances the clock at once.
  void Sleep(std::uint32_t milliseconds) override { m_millis += milliseconds; }
  // A set event returns true at once; otherwise the time passes and the event is checked.
  bool Wait(platform::Event& event, std::uint32_t milliseconds) override;

 private:
  std::atomic<std::int64_t> m_millis{1'000'000'000};
  std::int64_t m_start = m_millis;
  platform::ScopedClockOverride m_override{*this};
};

}  // namespace kestrel::test
