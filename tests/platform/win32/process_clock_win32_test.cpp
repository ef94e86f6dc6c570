#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/process.h"

namespace platform {
namespace {

TEST(Win32Process, ApplicationNameIsTheProgramFilesStem) { EXPECT_EQ(ApplicationName(), "win32_platform_tests"); }

TEST(Win32Clock, LocalTimeIsUtcPlusAZoneOffset) {
  const std::int64_t local = TheClock().LocalTimeSeconds();
  const std::int64_t offset = local - static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(offset < 0 ? -offset : offset, 14 * 3600 + 5);
  // Zones are whole quarter hours from UTC.
  const std::int64_t quarters = (offset + 14 * 3600 + 450) / 900 * 900 - 14 * 3600;
  EXPECT_LE(offset - quarters < 0 ? quarters - offset : offset - quarters, 5);
  const int seconds = TheClock().LocalSecondsField();
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, 59);
}

TEST(Win32Clock, SleepPassesSteadyTime) {
  // The steady clock moves in the system's ticks (about 16 ms, under Wine as on Windows): a
  // reading at each end may be up to one tick behind the true time.
  constexpr std::int64_t kTick = 16;
  constexpr std::uint32_t kSleep = 100;
  const std::int64_t before = TheClock().SteadyMilliseconds();
  TheClock().Sleep(kSleep);
  EXPECT_GE(TheClock().SteadyMilliseconds() - before, kSleep - 2 * kTick);
}

TEST(Win32Memory, PreparerLeavesTheBufferAsItIs) {
  std::string buffer(32 << 20, 'k');
  {
    PagePreparer preparer(buffer.data(), buffer.size());
    preparer.Filled(buffer.size() / 2);
  }
  EXPECT_EQ(buffer.find_first_not_of('k'), std::string::npos);
}

}  // namespace
}  // namespace platform
