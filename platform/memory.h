// Large buffers filled from their start, such as a download kept in memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace platform {

// Readies the pages of a buffer that is filled from its start, so that the thread filling it
// does not stop at each new page: a thread of its own has them backed by memory a bounded
// stretch (kLead) ahead of what the filler has reported, without touching their contents. So
// memory is committed only a little ahead of the data, whatever size the buffer was reserved
// for. Small buffers are left as they are, and so is any buffer when no thread can be started.
// The buffer must outlive this object, whose destruction stops that thread within a few
// milliseconds.
class PagePreparer {
 public:
  static constexpr std::size_t kLead = 128 << 20;

  PagePreparer(void* buffer, std::size_t size);
  PagePreparer(const PagePreparer&) = delete;
  PagePreparer& operator=(const PagePreparer&) = delete;
  ~PagePreparer();

  // The filler has written the buffer's first `bytes` bytes. Cheap enough for every block.
  void Filled(std::size_t bytes) {
    m_filled.store(bytes, std::memory_order_relaxed);
    if (bytes >= m_nextWake) {
      m_nextWake = bytes + kLead / 4;
      m_filled.notify_one();
    }
  }

 private:
  std::atomic<std::size_t> m_filled{0};
  std::size_t m_nextWake = 0;  // the filler's: when Filled next wakes the preparing thread
  std::jthread m_thread;
};

}  // namespace platform
