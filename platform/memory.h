// Large buffers filled from their start, such as a download kept in memory.
#pragma once

#include <cstddef>
#include <thread>

namespace platform {

// Readies the pages of a buffer that is about to be filled from its start, so that the thread
// filling it does not stop at each new page: a thread of its own has them backed by memory
// ahead of the filler, without touching their contents. Small buffers are left as they are,
// and so is any buffer when no thread can be started.
// The buffer must outlive this object, whose destruction stops that thread within a few
// milliseconds.
class PagePreparer {
 public:
  PagePreparer(void* buffer, std::size_t size);
  PagePreparer(const PagePreparer&) = delete;
  PagePreparer& operator=(const PagePreparer&) = delete;
  ~PagePreparer() = default;

 private:
  std::jthread m_thread;
};

}  // namespace platform
