// The thread plumbing every window host wraps (window.h's thread rules), once: calls to the UI
// thread sent (waited for), posted (not), or updated per control property with the latest
// value winning, all through one queue so that their order is kept; and the dialog that
// posted messages reach while it is open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/window/ui_coalescer.h"
#include "platform/window/ui_queue.h"
#include "platform/window.h"

namespace platform {

class UiChannel {
 public:
  // The constructing thread is the UI thread.
  UiChannel() = default;
  ~UiChannel() { m_queue.Close(); }
  UiChannel(const UiChannel&) = delete;
  UiChannel& operator=(const UiChannel&) = delete;

  [[nodiscard]] bool IsUiThread() const { return m_queue.IsUiThread(); }
  // The queue itself, for the host's loop: wake-ups, serving, waiting, closing.
  [[nodiscard]] UiQueue& Queue() { return m_queue; }

  // UiQueue::Send, Post and PostQuit, behind the pending updates (see UiCoalescer).
  bool Send(std::function<void()> call) { return m_coalescer.Send(std::move(call)); }
  void Post(std::function<void()> call) { m_coalescer.Post(std::move(call)); }
  void PostQuit() { m_coalescer.PostQuit(); }
  // On the UI thread: runs `call` at once. Elsewhere: posts it.
  void RunOrPost(std::function<void()> call);

  // A change of one property of a control, the latest value winning (UiCoalescer::Update).
  void Update(ControlId control, int property, std::function<void()> apply) {
    m_coalescer.Update(UiCoalescer::KeyOf(control, property), std::move(apply));
  }
  template <typename Apply>
  void Update(ControlId control, int property, std::uint64_t value, Apply&& apply) {
    m_coalescer.Update(UiCoalescer::KeyOf(control, property), value, std::forward<Apply>(apply));
  }
  void Update(ControlId control, int property, std::string kind, std::function<void()> apply) {
    m_coalescer.Update(UiCoalescer::KeyOf(control, property), std::move(kind), std::move(apply));
  }

  // The dialog the host runs, and whether it is open (UI thread).
  void SetDialog(DialogHandler* dialog) { m_dialog = dialog; }
  [[nodiscard]] DialogHandler* Dialog() const { return m_dialog; }
  void SetOpen(bool open) { m_open = open; }
  [[nodiscard]] bool IsOpen() const { return m_open; }
  // WindowHost::PostMessage: reaches the dialog if it is still open when the UI thread takes it.
  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

 private:
  UiQueue m_queue;
  UiCoalescer m_coalescer{m_queue};
  DialogHandler* m_dialog = nullptr;
  bool m_open = false;
};

}  // namespace platform
