/*
 * Routes calls to the UI thread through the coalescer; a posted message reaches the dialog only if
 * it is still open when the UI thread runs it.
 */
#include "platform/window/ui_channel.h"

namespace platform {

void UiChannel::RunOrPost(std::function<void()> call) {
  if (m_queue.IsUiThread()) {
    call();
  } else {
    m_coalescer.Post(std::move(call));
  }
}

void UiChannel::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  m_coalescer.Post([=, this] {
    if (m_open && m_dialog) m_dialog->OnMessage(message, wParam, lParam);
  });
}

}  // namespace platform
