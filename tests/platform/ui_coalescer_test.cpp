/*
 * Tests UiCoalescer, which carries updates keyed by kStatus or kProgress onto a UiQueue. The
 * expected results show several rules for updates from a worker: they never wait, a newer update
 * under the same key takes the place of the pending one, and Post and Send keep their order around
 * updates. The overloads taking a number or a string use that value to decide whether a pending
 * update is dropped, replaced or left to run first. On the UI thread an update applies at once,
 * and after Close it does not apply at all.
 */
#include "platform/window/ui_coalescer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::UiCoalescer;
using platform::UiQueue;

constexpr std::uint64_t kStatus = 1;
constexpr std::uint64_t kProgress = 2;

// Runs `work` on another thread while this (the UI) thread serves nothing, so every call
// that would wait for the UI thread would hang the test instead.
void OnWorkerWithoutServing(const std::function<void()>& work) {
  std::thread worker(work);
  worker.join();
}

// Serves until nothing is pending, waiting for frames as the UI thread would.
void ServeFrames(UiQueue& queue) {
  while (queue.HasWork()) {
    queue.WaitForWork(1000);
    queue.ServeAll();
  }
}

TEST(UiCoalescerTest, WorkerUpdatesNeverWaitAndTheLatestValueWins) {
  UiQueue queue;
  UiCoalescer coalescer(queue);
  std::vector<std::string> applied;
  OnWorkerWithoutServing([&] {
    for (int block = 1; block <= 1000; ++block) {
      coalescer.Update(kStatus, [&applied, block] { applied.push_back("status " + std::to_string(block)); });
      coalescer.Update(kProgress, [&applied, block] { applied.push_back("progress " + std::to_string(block)); });
    }
  });
  EXPECT_TRUE(queue.ServeAll());
  // Of 2000 updates only the last of each key is applied, status before progress, in a single
  // ServeAll.
  EXPECT_EQ(applied, (std::vector<std::string>{"status 1000", "progress 1000"}));
}

TEST(UiCoalescerTest, UpdatesKeepTheirPlaceAroundPostsAndSends) {
  UiQueue queue;
  UiCoalescer coalescer(queue);
  std::vector<std::string> applied;
  auto record = [&applied](const std::string& what) { return [&applied, what] { applied.push_back(what); }; };
  std::promise<void> beforeSend;
  std::promise<void> finished;
  std::thread worker([&] {
    coalescer.Update(kStatus, record("a"));
    coalescer.Post(record("posted"));
    coalescer.Update(kStatus, record("b"));
    coalescer.Update(kStatus, record("c"));
    beforeSend.set_value();
    coalescer.Send(record("sent"));
    coalescer.Update(kStatus, record("d"));
    finished.set_value();
  });
  // Nothing is served before the worker sends, then until its send has been applied.
  beforeSend.get_future().wait();
  while (std::find(applied.begin(), applied.end(), "sent") == applied.end()) {
    queue.WaitForWork(10);
    queue.ServeAll();
  }
  finished.get_future().wait();
  worker.join();
  ServeFrames(queue);
  // The expected order is a, posted, c, sent, d. a was pending before the post, so it runs ahead
  // of it; b is replaced by c; d comes after the send and is served once the worker has finished.
  EXPECT_EQ(applied, (std::vector<std::string>{"a", "posted", "c", "sent", "d"}));
}

TEST(UiCoalescerTest, AnUpdateWithTheValueOfThePendingOneIsDropped) {
  UiQueue queue;
  UiCoalescer coalescer(queue);
  std::vector<std::string> applied;
  auto record = [&applied](const std::string& what) { return [&applied, what] { applied.push_back(what); }; };
  auto onWorker = [&](const std::vector<std::pair<std::uint64_t, std::string>>& updates) {
    OnWorkerWithoutServing([&] {
      for (const auto& [value, tag] : updates) coalescer.Update(kProgress, value, record(tag));
    });
    ServeFrames(queue);
  };
  onWorker({{5, "5"}, {5, "5 again"}});
  // 5 once served is queued because the first 5 was already served. Then 6 takes its place, and 6
  // again is dropped as equal to the pending 6. A served value is not remembered, as 6 once served
  // then shows.
  onWorker({{5, "5 once served"}, {6, "6"}, {6, "6 again"}});
  EXPECT_EQ(applied, (std::vector<std::string>{"5", "6"}));
  onWorker({{6, "6 once served"}});
  EXPECT_EQ(applied, (std::vector<std::string>{"5", "6", "6 once served"}));
}

TEST(UiCoalescerTest, AnUpdateOfAnotherKindLetsThePendingOneRunFirst) {
  UiQueue queue;
  UiCoalescer coalescer(queue);
  std::vector<std::string> applied;
  OnWorkerWithoutServing([&] {
    for (const std::string text : {"Resolving name", "Read 1", "Read 2", "Read 3", "Closing", "Closed", ""}) {
      // The three Read texts share the value Read #, so only Read 3 is applied; each change of
      // value lets the pending text run before the next one.
      std::string kind = text.starts_with("Read ") ? "Read #" : text;
      coalescer.Update(kStatus, std::move(kind), [&applied, text] { applied.push_back(text); });
    }
  });
  ServeFrames(queue);
  EXPECT_EQ(applied, (std::vector<std::string>{"Resolving name", "Read 3", "Closing", "Closed", ""}));
}

TEST(UiCoalescerTest, OnTheUiThreadUpdatesApplyAtOnceAndAfterCloseNotAtAll) {
  UiQueue queue;
  UiCoalescer coalescer(queue);
  int applied = 0;
  coalescer.Update(kStatus, [&] { ++applied; });
  EXPECT_EQ(applied, 1);
  EXPECT_FALSE(queue.HasWork());
  queue.Close();
  // After Close neither a UI-thread update nor a worker's update is applied, and the worker's call
  // returns even though nobody serves the queue.
  coalescer.Update(kStatus, [&] { ++applied; });
  OnWorkerWithoutServing([&] { coalescer.Update(kStatus, [&] { ++applied; }); });
  queue.ServeAll();
  EXPECT_EQ(applied, 1);
}

}  // namespace
