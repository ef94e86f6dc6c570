/*
 * One mutex guards the item deque, the closed flag and the wake-up hook. One condition variable
 * serves both WaitForWork and waiting senders. Items are shared pointers, so a sender still holds
 * its item after ServeAll has popped it, and reads `done` under the mutex. The wake-up hook is
 * copied under the lock and called outside it.
 */
#include "platform/ui_queue.h"

namespace platform {

UiQueue::UiQueue() : m_uiThread(std::this_thread::get_id()) {}

bool UiQueue::IsUiThread() const { return std::this_thread::get_id() == m_uiThread; }

void UiQueue::SetWakeUp(std::function<void()> wakeUp) {
  std::lock_guard lock(m_mutex);
  m_wakeUp = std::move(wakeUp);
}

bool UiQueue::Send(std::function<void()> call) {
  if (IsUiThread()) {
    if (IsClosed()) return false;
    call();
    return true;
  }
  auto item = std::make_shared<Item>();
  item->call = std::move(call);
  item->waited = true;
  std::function<void()> wakeUp;
  std::unique_lock lock(m_mutex);
  // Once closed, the call is never queued and the sender gets false.
  if (m_closed) return false;
  m_items.push_back(item);
  wakeUp = m_wakeUp;
  lock.unlock();
  m_changed.notify_all();
  if (wakeUp) wakeUp();
  lock.lock();
  // Close wakes this wait too; an item it erased never becomes done, so the sender returns false.
  m_changed.wait(lock, [&] { return item->done || m_closed; });
  return item->done;
}

void UiQueue::Post(std::function<void()> call) {
  auto item = std::make_shared<Item>();
  item->call = std::move(call);
  std::function<void()> wakeUp;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_items.push_back(std::move(item));
    wakeUp = m_wakeUp;
  }
  m_changed.notify_all();
  if (wakeUp) wakeUp();
}

void UiQueue::PostQuit() {
  auto item = std::make_shared<Item>();
  item->quit = true;
  std::function<void()> wakeUp;
  {
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(item));
    wakeUp = m_wakeUp;
  }
  m_changed.notify_all();
  if (wakeUp) wakeUp();
}

bool UiQueue::ServeAll() {
  for (;;) {
    std::shared_ptr<Item> item;
    {
      std::lock_guard lock(m_mutex);
      if (m_items.empty()) return true;
      item = std::move(m_items.front());
      m_items.pop_front();
    }
    // A quit stops serving at once; items behind it stay queued for the next ServeAll.
    if (item->quit) return false;
    // Runs outside the lock, so the call may itself send or post; whatever it queues is served in
    // this same loop.
    item->call();
    if (item->waited) {
      {
        std::lock_guard lock(m_mutex);
        item->done = true;
      }
      m_changed.notify_all();
    }
  }
}

void UiQueue::WaitForWork(std::uint32_t milliseconds) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !m_items.empty(); });
}

bool UiQueue::HasWork() const {
  std::lock_guard lock(m_mutex);
  return !m_items.empty();
}

void UiQueue::Close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // Quit items are kept, so the loop serving the queue still sees its quit request.
    std::erase_if(m_items, [](const std::shared_ptr<Item>& item) { return !item->quit; });
  }
  m_changed.notify_all();
}

bool UiQueue::IsClosed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

}  // namespace platform
