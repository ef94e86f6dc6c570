#include "platform/window/ui_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bounded_thread.h"

namespace {

using platform::UiQueue;
using SteadyClock = UiQueue::SteadyClock;

// Serves the queue on this (the UI) thread until `done` holds.
template <typename Done>
void ServeUntil(UiQueue& queue, Done done) {
  while (!done()) {
    queue.WaitForWork(50);
    queue.ServeAll();
  }
}

TEST(UiQueueTest, SendOnUiThreadRunsAtOnce) {
  UiQueue queue;
  int value = 0;
  EXPECT_TRUE(queue.Send([&] { value = 7; }));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(queue.HasWork());
}

TEST(UiQueueTest, SendFromWorkerWaitsUntilServedAndKeepsOrderWithPosts) {
  UiQueue queue;
  std::vector<std::string> applied;
  std::atomic<bool> sendReturned{false};
  std::thread worker([&] {
    queue.Post([&] { applied.push_back("post 1"); });
    queue.Send([&] { applied.push_back("send 2"); });
    sendReturned = true;
    queue.Post([&] { applied.push_back("post 3"); });
    queue.Send([&] { applied.push_back("send 4"); });
  });
  // Nothing is applied until the UI thread serves; the worker is held inside its first send.
  while (!queue.HasWork()) queue.WaitForWork(50);
  EXPECT_TRUE(applied.empty());
  EXPECT_FALSE(sendReturned);
  ServeUntil(queue, [&] { return applied.size() == 4; });
  worker.join();
  EXPECT_EQ(applied, (std::vector<std::string>{"post 1", "send 2", "post 3", "send 4"}));
}

TEST(UiQueueTest, SendToClosedQueueReturnsAtOnce) {
  UiQueue queue;
  queue.Close();
  bool ran = false;
  auto sent = std::async(std::launch::async, [&] { return queue.Send([&] { ran = true; }); });
  EXPECT_FALSE(sent.get());
  EXPECT_FALSE(ran);
}

TEST(UiQueueTest, ClosingReleasesAWaitingSender) {
  UiQueue queue;
  auto sent = std::async(std::launch::async, [&] { return queue.Send([] {}); });
  while (!queue.HasWork()) queue.WaitForWork(50);
  queue.Close();
  EXPECT_FALSE(sent.get());
}

TEST(UiQueueTest, ServeAllStopsAtQuitAndRemovesIt) {
  UiQueue queue;
  std::vector<int> applied;
  queue.Post([&] { applied.push_back(1); });
  queue.PostQuit();
  queue.Post([&] { applied.push_back(2); });
  EXPECT_FALSE(queue.ServeAll());
  EXPECT_EQ(applied, std::vector<int>{1});
  EXPECT_TRUE(queue.ServeAll());
  EXPECT_EQ(applied, (std::vector<int>{1, 2}));
}

TEST(UiQueueTest, PostNeverWaits) {
  UiQueue queue;
  kestrel::test::BoundedThread worker([&] {
    for (int i = 0; i < 100; ++i) queue.Post([] {});
  });
  // Nobody served: the posts must not have waited.
  EXPECT_TRUE(worker.JoinWithin(std::chrono::seconds(5), [&] { (void)queue.ServeAll(); }));
  EXPECT_TRUE(queue.HasWork());
  EXPECT_TRUE(queue.ServeAll());
}

TEST(UiQueueTest, FrameCallsRunAFramePeriodApartAndWakeTheUiThreadOncePerFrame) {
  UiQueue queue;
  std::atomic<int> wakeUps{0};
  queue.SetWakeUp([&](std::chrono::milliseconds delay) {
    ++wakeUps;
    EXPECT_LE(delay, UiQueue::kFramePeriod);
  });
  // Like a worker updating a control: a new call as soon as the previous one has run, so
  // each call opens a frame of its own.
  constexpr int kCalls = 10;
  std::vector<SteadyClock::time_point> posted(kCalls);
  std::vector<SteadyClock::time_point> ran(kCalls);
  // A condition variable, not an atomic wait: the Windows build's C++ library can miss an
  // atomic's wake-up.
  std::mutex ranMutex;
  std::condition_variable ranChanged;
  bool pending = false;
  std::atomic<int> done{0};
  std::thread worker([&] {
    for (int call = 0; call < kCalls; ++call) {
      {
        const std::lock_guard<std::mutex> lock(ranMutex);
        pending = true;
      }
      posted[call] = SteadyClock::now();
      queue.PostToNextFrame([&, call] {
        ran[call] = SteadyClock::now();
        {
          const std::lock_guard<std::mutex> lock(ranMutex);
          pending = false;
        }
        ranChanged.notify_one();
        ++done;
      });
      std::unique_lock<std::mutex> lock(ranMutex);
      ranChanged.wait(lock, [&] { return !pending; });
    }
  });
  while (done < kCalls) {
    queue.WaitForWork(1000);
    EXPECT_TRUE(queue.ServeAll());
  }
  worker.join();
  EXPECT_EQ(wakeUps, kCalls);
  // A frame is taken no sooner than a period after the one before, however the threads run:
  // the next call was posted after the previous frame was taken, and ran at its own frame.
  for (int call = 1; call < kCalls; ++call) {
    EXPECT_GE(ran[call] - posted[call - 1], UiQueue::kFramePeriod) << "call " << call;
  }
}

TEST(UiQueueTest, TheFirstFrameCallIsDueAtOnceAndAPostTakesThePendingFrameAhead) {
  UiQueue queue;
  std::vector<std::string> applied;
  queue.PostToNextFrame([&] { applied.push_back("frame 1"); });
  EXPECT_TRUE(queue.ServeAll());
  EXPECT_EQ(applied, std::vector<std::string>{"frame 1"});
  queue.PostToNextFrame([&] { applied.push_back("frame 2"); });
  queue.Post([&] { applied.push_back("post"); });
  queue.PostToNextFrame([&] { applied.push_back("frame 3"); });
  // The post brought frame 2 along; frame 3 waits for its own frame.
  while (applied.size() < 4) {
    queue.WaitForWork(1000);
    EXPECT_TRUE(queue.ServeAll());
  }
  EXPECT_EQ(applied, (std::vector<std::string>{"frame 1", "frame 2", "post", "frame 3"}));
}

TEST(UiQueueTest, ClosingDropsThePendingFrame) {
  UiQueue queue;
  int ran = 0;
  queue.PostToNextFrame([&] { ++ran; });
  queue.Close();
  queue.PostToNextFrame([&] { ++ran; });
  EXPECT_FALSE(queue.HasWork());
  EXPECT_TRUE(queue.ServeAll());
  EXPECT_EQ(ran, 0);
}

}  // namespace
