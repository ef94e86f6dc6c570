/*
 * Implements the fake clock's seconds field and its waits on the one millisecond counter that
 * every reading of this clock derives from.
 */
#include "tests/support/fake_clock.h"

#include "platform/threads.h"

namespace kestrel::test {

FakeClock::FakeClock() = default;
FakeClock::~FakeClock() = default;

void FakeClock::SetLocalSecondsField(int seconds) {
  // Example: m_millis 1'000'000'123 and seconds 5 give minute start 999'960'000 and a result of
  // 999'965'123. The minute and the millisecond remainder stay the same.
  const std::int64_t minuteStart = (m_millis / 60000) * 60000;
  m_millis = minuteStart + static_cast<std::int64_t>(seconds) * 1000 + m_millis % 1000;
}

int FakeClock::LocalSecondsField() { return static_cast<int>((m_millis / 1000) % 60); }

bool FakeClock::Wait(platform::Event& event, std::uint32_t milliseconds) {
  if (event.IsSet()) return true;
  // An unset event costs the whole timeout at once, so a test never waits in real time.
  m_millis += milliseconds;
  return event.IsSet();
}

}  // namespace kestrel::test
