// The UI thread's queue: what other threads send (and wait for) or post (and do not), served
// in order whenever the UI thread pumps. Every window host builds its thread rules on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

class UiQueue {
 public:
  // The constructing thread is the UI thread.
  UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  [[nodiscard]] bool IsUiThread() const;
  // Called after anything is queued, on the queueing thread (a host wakes its loop here).
  void SetWakeUp(std::function<void()> wakeUp);

  // On the UI thread: runs `call` at once. Elsewhere: queues it and waits until the UI thread
  // has run it; returns false without running it once the queue is closed.
  bool Send(std::function<void()> call);
  // Queues `call`; never waits. Dropped once the queue is closed.
  void Post(std::function<void()> call);
  void PostQuit();

  // Runs what is queued, in order, until the queue is empty (true) or a quit was taken off
  // it (false). Items queued while serving are served too.
  bool ServeAll();
  // Blocks the UI thread until something is queued or the time has passed.
  void WaitForWork(std::uint32_t milliseconds);
  [[nodiscard]] bool HasWork() const;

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

  const std::thread::id m_uiThread;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<Item>> m_items;
  std::function<void()> m_wakeUp;
  bool m_closed = false;
};

}  // namespace platform
