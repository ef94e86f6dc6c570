/*
 * Keeps m_open, under m_mutex, as a map from key to the update still waiting in the queue's next
 * frame. Replace fills that entry, or has Open queue a frame call that holds the entry by
 * shared_ptr. Send, Post, PostQuit and ClosePending clear the map, so later updates open new
 * entries behind what was already queued.
 */
#include "platform/window/ui_coalescer.h"

namespace platform {

void UiCoalescer::Replace(std::uint64_t key, std::function<void()> apply, std::optional<std::uint64_t> value,
                          std::optional<std::string> kind) {
  // On the UI thread nothing needs to wait, so the update runs at once unless the queue is closed.
  if (m_queue.IsUiThread()) {
    if (!m_queue.IsClosed()) apply();
    return;
  }
  std::lock_guard lock(m_mutex);
  auto open = m_open.find(key);
  // Another kind: the pending update is left to run, and a new one follows it.
  if (open != m_open.end() && kind && open->second->kind != kind) {
    m_open.erase(open);
    open = m_open.end();
  }
  Pending& pending = open != m_open.end() ? *open->second : *Open(key);
  pending.apply = std::move(apply);
  pending.value = value;
  pending.kind = std::move(kind);
}

std::shared_ptr<UiCoalescer::Pending>& UiCoalescer::Open(std::uint64_t key) {
  auto pending = std::make_shared<Pending>();
  // Queued under the lock: a ClosePending on another thread cannot slip in between.
  m_queue.PostToNextFrame([this, key, pending] {
    std::function<void()> latest;
    {
      std::lock_guard serveLock(m_mutex);
      latest = std::move(pending->apply);
      // The pointer comparison keeps an older frame call from removing a newer entry opened under
      // the same key after a clear.
      if (const auto open = m_open.find(key); open != m_open.end() && open->second == pending) m_open.erase(open);
    }
    latest();
  });
  // Assigning replaces any entry for the key; the returned reference stays valid while m_mutex is
  // held.
  return m_open[key] = std::move(pending);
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

void UiCoalescer::PostQuit() {
  std::lock_guard lock(m_mutex);
  m_open.clear();
  m_queue.PostQuit();
}

void UiCoalescer::ClosePending() {
  std::lock_guard lock(m_mutex);
  m_open.clear();
}

}  // namespace platform
