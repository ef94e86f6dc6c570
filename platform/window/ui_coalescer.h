// Latest-value-wins updates on top of the UI queue, so that a thread that sets a control's
// value many times a second neither waits for the UI thread each time nor floods it.
//
// An update adds a call to the queue's next frame; while it has not run, later updates under
// the same key replace its call instead of adding another one. Any send or post made through
// this object closes all pending updates first, so a thread's updates never move across its
// own sends and posts: what the UI thread sees at a send or a post is what that thread had set
// before it. Between two such points, updates under different keys take effect in the order
// of their keys' first update.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/window/ui_queue.h"

namespace platform {

class UiCoalescer {
 public:
  explicit UiCoalescer(UiQueue& queue) : m_queue(queue) {}
  UiCoalescer(const UiCoalescer&) = delete;
  UiCoalescer& operator=(const UiCoalescer&) = delete;

  // On the UI thread: runs `apply` at once. Elsewhere: never waits; `apply` runs on the UI
  // thread with the next frame unless a later update under `key` replaces it first. Dropped
  // once the queue is closed.
  void Update(std::uint64_t key, std::function<void()> apply) { Replace(key, std::move(apply), {}, {}); }
  // An update that `value` describes in full (a position, a range, nothing at all): while the
  // update pending under `key` carries the same value, it changes nothing and costs no call.
  template <typename Apply>
  void Update(std::uint64_t key, std::uint64_t value, Apply&& apply) {
    if (!m_queue.IsUiThread() && IsPendingWith(key, value)) return;
    Replace(key, std::function<void()>(std::forward<Apply>(apply)), value, {});
  }
  // An update that replaces the pending one under `key` only when both are of one `kind`;
  // otherwise the pending one keeps its place and runs first, so every kind is seen.
  void Update(std::uint64_t key, std::string kind, std::function<void()> apply) {
    Replace(key, std::move(apply), {}, std::move(kind));
  }
  // The key of a control's property: the control in the high bits, the property in the low byte.
  static std::uint64_t KeyOf(int control, int property) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(control)) << 8) | static_cast<std::uint8_t>(property);
  }
  // Two numbers as one update value.
  static std::uint64_t ValueOf(int first, int second) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32) | static_cast<std::uint32_t>(second);
  }
  // UiQueue::Send, Post and PostQuit, after closing the pending updates.
  bool Send(std::function<void()> call);
  void Post(std::function<void()> call);
  void PostQuit();

 private:
  struct Pending {
    std::function<void()> apply;
    std::optional<std::uint64_t> value;
    std::optional<std::string> kind;
  };
  // The pending update under `key` (a new one if there is none, or if `kind` differs from its
  // kind) takes `apply`, `value` and `kind`.
  void Replace(std::uint64_t key, std::function<void()> apply, std::optional<std::uint64_t> value,
               std::optional<std::string> kind);
  // Under m_mutex: a new pending update under `key`, added to the next frame.
  std::shared_ptr<Pending>& Open(std::uint64_t key);
  bool IsPendingWith(std::uint64_t key, std::uint64_t value);
  void ClosePending();

  UiQueue& m_queue;
  std::mutex m_mutex;
  std::map<std::uint64_t, std::shared_ptr<Pending>> m_open;
};

}  // namespace platform
