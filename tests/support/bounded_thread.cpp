/*
 * Runs a test's work on its own thread, which sets m_done under m_mutex and notifies m_ended once
 * the work returns; JoinWithin waits on that flag for the bound, then keeps calling unblock
 * between 10 ms waits until it is set.
 */
#include "tests/support/bounded_thread.h"

namespace kestrel::test {

BoundedThread::BoundedThread(std::function<void()> work)
    : m_thread([this, work = std::move(work)] {
        work();
        const std::lock_guard lock(m_mutex);
        m_done = true;
        m_ended.notify_all();
      }) {}

BoundedThread::~BoundedThread() {
  if (m_thread.joinable()) m_thread.join();
}

bool BoundedThread::JoinWithin(std::chrono::milliseconds bound, const std::function<void()>& unblock) {
  bool inTime = false;
  {
    std::unique_lock lock(m_mutex);
    inTime = m_ended.wait_for(lock, bound, [this] { return m_done; });
  }
  if (!inTime) {
    for (;;) {
      {
        std::unique_lock lock(m_mutex);
        if (m_ended.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_done; })) break;
      }
      unblock();
    }
  }
  m_thread.join();
  return inTime;
}

}  // namespace kestrel::test
