/*
 * Coalesces updates from other threads by key: the first Replace for a key posts one call to the
 * next frame, and later Replaces before it runs only swap in a newer function and value, so the UI
 * thread applies just the latest one. Send, Post and ClosePending clear the open entries, so an
 * update made after them starts a new post that queues behind them instead of joining an earlier
 * one.
 */
#include "platform/ui_coalescer.h"

namespace platform {

void UiCoalescer::Replace(std::uint64_t key, std::function<void()> apply, std::optional<std::uint64_t> value) {
  if (m_queue.IsUiThread()) {
    if (!m_queue.IsClosed()) apply();
    return;
  }
  std::lock_guard lock(m_mutex);
  if (const auto open = m_open.find(key); open != m_open.end()) {
    open->second->apply = std::move(apply);
    open->second->value = value;
    return;
  }
  auto pending = std::make_shared<Pending>();
  pending->apply = std::move(apply);
  pending->value = value;
  m_open.emplace(key, pending);
  // Queued under the lock: a ClosePending on another thread cannot slip in between.
  m_queue.PostToNextFrame([this, key, pending] {
    std::function<void()> latest;
    {
      std::lock_guard serveLock(m_mutex);
      latest = std::move(pending->apply);
      // Erases only its own entry: after a ClosePending, a newer Replace for the same key may
      // already hold the slot.
      if (const auto open = m_open.find(key); open != m_open.end() && open->second == pending) m_open.erase(open);
    }
    latest();
  });
}

bool UiCoalescer::IsPendingWith(std::uint64_t key, std::uint64_t value) {
  std::lock_guard lock(m_mutex);
  const auto open = m_open.find(key);
  return open != m_open.end() && open->second->value == value;
}

bool UiCoalescer::Send(std::function<void()> call) {
  ClosePending();
  return m_queue.Send(std::move(call));
}

void UiCoalescer::Post(std::function<void()> call) {
  std::lock_guard lock(m_mutex);
  m_open.clear();
  m_queue.Post(std::move(call));
}

void UiCoalescer::ClosePending() {
  std::lock_guard lock(m_mutex);
  m_open.clear();
}

}  // namespace platform
