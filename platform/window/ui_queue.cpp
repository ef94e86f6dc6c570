/*
 * Holds two lists under m_mutex: m_items, served in order, and m_frame, calls gathered for the
 * next frame. Each Enqueue first moves the pending frame into m_items, so earlier frame calls run
 * before the new item. ServeAll takes the frame itself only when m_items is empty and m_frameDue
 * has passed. Every change notifies m_changed, so WaitForWork and waiting senders check again.
 * Wake-up callbacks are copied under the lock and called outside it.
 */
#include "platform/window/ui_queue.h"

#include <algorithm>

namespace platform {

UiQueue::UiQueue() : m_uiThread(std::this_thread::get_id()) {}

bool UiQueue::IsUiThread() const { return std::this_thread::get_id() == m_uiThread; }

void UiQueue::SetWakeUp(std::function<void(std::chrono::milliseconds delay)> wakeUp) {
  std::lock_guard lock(m_mutex);
  m_wakeUp = std::move(wakeUp);
}

// Returns a copy of m_wakeUp, so the caller can call it after releasing m_mutex.
std::function<void(std::chrono::milliseconds)> UiQueue::Enqueue(std::shared_ptr<Item> item) {
  if (!m_frame.empty()) TakeFrame(SteadyClock::now());
  m_items.push_back(std::move(item));
  return m_wakeUp;
}

// m_lastFrame is set whether the frame was due or was taken early by an enqueue, so the next frame
// waits a full kFramePeriod from now.
void UiQueue::TakeFrame(SteadyClock::time_point now) {
  for (auto& call : m_frame) {
    auto item = std::make_shared<Item>();
    item->call = std::move(call);
    m_items.push_back(std::move(item));
  }
  m_frame.clear();
  m_lastFrame = now;
}

bool UiQueue::FrameDue(SteadyClock::time_point now) const { return !m_frame.empty() && now >= m_frameDue; }

bool UiQueue::Send(std::function<void()> call) {
  if (IsUiThread()) {
    // Only this thread serves the queue, so queueing here and waiting would never return; the call
    // runs inline instead.
    if (IsClosed()) return false;
    call();
    return true;
  }
  auto item = std::make_shared<Item>();
  item->call = std::move(call);
  item->waited = true;
  std::unique_lock lock(m_mutex);
  if (m_closed) return false;
  const auto wakeUp = Enqueue(item);
  // The lock is dropped for the notification and the wake-up, then taken again for the wait; done
  // and m_closed are read only under it.
  lock.unlock();
  m_changed.notify_all();
  if (wakeUp) wakeUp(std::chrono::milliseconds::zero());
  lock.lock();
  m_changed.wait(lock, [&] { return item->done || m_closed; });
  // False when Close woke the wait before the item was marked done.
  return item->done;
}

void UiQueue::Post(std::function<void()> call) {
  auto item = std::make_shared<Item>();
  item->call = std::move(call);
  std::function<void(std::chrono::milliseconds)> wakeUp;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    wakeUp = Enqueue(std::move(item));
  }
  m_changed.notify_all();
  if (wakeUp) wakeUp(std::chrono::milliseconds::zero());
}

// Unlike Post, this is queued even after Close, and Close keeps quit items, so the host's loop can
// still stop.
void UiQueue::PostQuit() {
  auto item = std::make_shared<Item>();
  item->quit = true;
  std::function<void(std::chrono::milliseconds)> wakeUp;
  {
    std::lock_guard lock(m_mutex);
    wakeUp = Enqueue(std::move(item));
  }
  m_changed.notify_all();
  if (wakeUp) wakeUp(std::chrono::milliseconds::zero());
}

void UiQueue::PostToNextFrame(std::function<void()> call) {
  std::function<void(std::chrono::milliseconds)> wakeUp;
  std::chrono::milliseconds delay{};
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    const bool opensFrame = m_frame.empty();
    m_frame.push_back(std::move(call));
    // Only the frame's first call wakes anyone: the rest ride along.
    if (!opensFrame) return;
    const SteadyClock::time_point now = SteadyClock::now();
    // Whole milliseconds, rounded up: a host timer of `delay` then never fires before the due time.
    delay = std::max(std::chrono::ceil<std::chrono::milliseconds>(m_lastFrame + kFramePeriod - now),
                     std::chrono::milliseconds::zero());
    m_frameDue = now + delay;
    wakeUp = m_wakeUp;
  }
  m_changed.notify_all();
  if (wakeUp) wakeUp(delay);
}

bool UiQueue::ServeAll() {
  for (;;) {
    std::shared_ptr<Item> item;
    {
      std::lock_guard lock(m_mutex);
      // The frame is taken only once the items ahead of it are gone, so the order in which things
      // were queued holds.
      if (m_items.empty() && !m_frame.empty()) {
        const SteadyClock::time_point now = SteadyClock::now();
        if (FrameDue(now)) TakeFrame(now);
      }
      if (m_items.empty()) return true;
      item = std::move(m_items.front());
      m_items.pop_front();
    }
    // A quit stops serving at once and leaves later items for the next ServeAll.
    if (item->quit) return false;
    item->call();
    // Only a send is marked done, under the lock, and its waiting sender is woken.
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
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (!m_items.empty() || FrameDue(now) || now >= deadline) return;
    // Sleeps until the deadline or m_frameDue, whichever comes first; any wake-up loops back to
    // check again.
    m_changed.wait_until(lock, m_frame.empty() ? deadline : std::min(deadline, m_frameDue));
  }
}

bool UiQueue::HasWork() const {
  std::lock_guard lock(m_mutex);
  return !m_items.empty() || !m_frame.empty();
}

std::optional<std::chrono::milliseconds> UiQueue::UntilPendingFrame() const {
  std::lock_guard lock(m_mutex);
  if (m_frame.empty()) return std::nullopt;
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(m_frameDue - SteadyClock::now()),
                  std::chrono::milliseconds::zero());
}

void UiQueue::Close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // Waiting senders wake with done still false and return false.
    std::erase_if(m_items, [](const std::shared_ptr<Item>& item) { return !item->quit; });
    m_frame.clear();
  }
  m_changed.notify_all();
}

bool UiQueue::IsClosed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

}  // namespace platform
