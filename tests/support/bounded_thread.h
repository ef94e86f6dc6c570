// A thread whose end a test waits for within a bound of its own, so that a fault that would
// block it (a send that waits although it must not) fails the test at once instead of hanging
// until CTest's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrel::test {

class BoundedThread {
 public:
  // Starts `work` on a thread of its own.
  explicit BoundedThread(std::function<void()> work);
  // Joins; unblock the thread first if it may still wait.
  ~BoundedThread();
  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;

  // True when the work ended within `bound`. Otherwise false, once `unblock` (called again and
  // again, on this thread) has let it end.
  [[nodiscard]] bool JoinWithin(std::chrono::milliseconds bound, const std::function<void()>& unblock);

 private:
  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace kestrel::test
