/*
 * Tests that a thread from SuspendedThread::Create runs only after Resume, that a duplicated
 * ThreadHandle reports the thread's end after the SuspendedThread is reset, and that Wait under a
 * FakeClock passes fake time instead of blocking. CountRun counts runs in g_runs, then waits on
 * the Event passed as its parameter, so each test decides when the thread may end.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/fake_clock.h"

namespace {

std::atomic<int> g_runs{0};

unsigned CountRun(void* parameter) {
  ++g_runs;
  // The result of the 10-second wait is ignored, so the thread also ends if nobody sets the event.
  static_cast<platform::Event*>(parameter)->WaitFor(10000);
  return 0;
}

TEST(ThreadsTest, SuspendedThreadRunsOnlyAfterResumeAndItsHandleOutlivesIt) {
  g_runs = 0;
  platform::Event release;
  auto thread = platform::SuspendedThread::Create(&CountRun, &release);
  ASSERT_TRUE(thread);
  const platform::ThreadHandle handle = thread->DuplicateHandle();
  EXPECT_FALSE(handle.Wait(20));
  EXPECT_EQ(g_runs, 0);
  thread->Resume();
  thread.reset();  // the running thread owns itself
  release.Set();
  EXPECT_TRUE(handle.Wait(10000));
  EXPECT_EQ(g_runs, 1);
}

TEST(ThreadsTest, ThreadNeverResumedEndsWithoutRunning) {
  g_runs = 0;
  platform::Event release;
  auto thread = platform::SuspendedThread::Create(&CountRun, &release);
  ASSERT_TRUE(thread);
  const platform::ThreadHandle handle = thread->DuplicateHandle();
  thread.reset();
  EXPECT_TRUE(handle.Wait(10000));
  EXPECT_EQ(g_runs, 0);
}

TEST(ThreadsTest, WaitOnAFakeClockPassesItsTimeWithoutBlocking) {
  kestrel::test::FakeClock clock;
  platform::Event never;
  auto thread = platform::SuspendedThread::Create(&CountRun, &never);
  ASSERT_TRUE(thread);
  thread->Resume();
  const platform::ThreadHandle handle = thread->DuplicateHandle();
  EXPECT_FALSE(handle.Wait(100));
  EXPECT_EQ(clock.ElapsedMilliseconds(), 100);
  never.Set();
  while (!handle.Wait(100)) {
  }  // the thread ends for real; each fake wait returns at once
}

}  // namespace
