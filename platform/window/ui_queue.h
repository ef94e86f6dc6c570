// The UI thread's queue: what other threads send (and wait for) or post (and do not), served
// in order whenever the UI thread pumps. Every window host builds its thread rules on it.
//
// Besides, a thread may post to the next frame: such calls gather in the pending frame, which
// the UI thread takes at most once per kFramePeriod, so that a thread changing a control
// thousands of times a second wakes the UI thread only as often as a screen shows a change.
// Anything else queued takes the pending frame with it, ahead of itself, so that a thread's
// calls keep their order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class UiQueue {
 public:
  using SteadyClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFramePeriod{16};

  // The constructing thread is the UI thread.
  UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  [[nodiscard]] bool IsUiThread() const;
  // Called on the queueing thread after anything is queued (for frame calls, once per frame):
  // the host has the UI thread pump once `delay` has passed (zero: at once). A host that waits
  // in WaitForWork needs none.
  void SetWakeUp(std::function<void(std::chrono::milliseconds delay)> wakeUp);

  // On the UI thread: runs `call` at once. Elsewhere: queues it and waits until the UI thread
  // has run it; returns false without running it once the queue is closed.
  bool Send(std::function<void()> call);
  // Queues `call`; never waits. Dropped once the queue is closed.
  void Post(std::function<void()> call);
  void PostQuit();
  // Adds `call` to the pending frame; never waits. Dropped once the queue is closed.
  void PostToNextFrame(std::function<void()> call);

  // Runs what is queued, and the pending frame once it is due, in order, until nothing is
  // left to run (true) or a quit was taken off the queue (false). Items queued while serving
  // are served too; frame calls made meanwhile wait for their frame.
  bool ServeAll();
  // Blocks the UI thread until something is queued, the pending frame is due, or the time
  // has passed.
  void WaitForWork(std::uint32_t milliseconds);
  [[nodiscard]] bool HasWork() const;
  // How long until the pending frame is due, in whole milliseconds rounded up (zero when it is
  // due); none while no frame is pending. For hosts that wait in a loop of their own.
  [[nodiscard]] std::optional<std::chrono::milliseconds> UntilPendingFrame() const;

  // The window is gone: pending and later sends return at once, posts are dropped.
  void Close();
  [[nodiscard]] bool IsClosed() const;

 private:
  struct Item {
    std::function<void()> call;
    bool quit = false;
    bool waited = false;  // a send: the sender waits for `done`
    bool done = false;
  };

  // Under m_mutex: queues `item` behind the pending frame; returns the wake-up to call.
  std::function<void(std::chrono::milliseconds)> Enqueue(std::shared_ptr<Item> item);
  // Under m_mutex: moves the pending frame into the queue.
  void TakeFrame(SteadyClock::time_point now);
  [[nodiscard]] bool FrameDue(SteadyClock::time_point now) const;

  const std::thread::id m_uiThread;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<Item>> m_items;
  std::vector<std::function<void()>> m_frame;
  SteadyClock::time_point m_frameDue;   // while m_frame is not empty
  SteadyClock::time_point m_lastFrame;  // when the last frame was taken
  std::function<void(std::chrono::milliseconds)> m_wakeUp;
  bool m_closed = false;
};

}  // namespace platform
