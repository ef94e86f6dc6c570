// The POSIX back end on Linux: pages are populated with madvise(MADV_POPULATE_WRITE), as huge
// pages where the kernel has them to give.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

#include "platform/memory.h"

// Older C library headers lack it; the kernel (5.14 and later) knows it by number.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform {
namespace {

// Below this, a thread costs more than the page faults it saves.
constexpr std::size_t kMinimumSize = 8 << 20;
// Work between two looks at the stop request and the filler's progress.
constexpr std::size_t kStep = 4 << 20;

}  // namespace

PagePreparer::PagePreparer(void* buffer, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // madvise takes whole pages: those that lie entirely inside the buffer.
  const std::size_t skip = (page - reinterpret_cast<std::uintptr_t>(buffer) % page) % page;
  if (size <= skip) return;
  char* const first = static_cast<char*>(buffer) + skip;
  const std::size_t length = (size - skip) / page * page;
  if (length < kMinimumSize) return;
  // A buffer this large filled once from its start is what huge pages are for: a 2 MiB page
  // costs one fault instead of 512, and the copies into the buffer and the hash over it miss
  // the TLB less (a 200 MB download takes about a sixth less CPU). Advice only: a kernel without
  // transparent huge pages, or with none free, gives ordinary pages.
  madvise(first, length, MADV_HUGEPAGE);
  try {
    m_thread = std::jthread([this, first, skip, length](const std::stop_token& stop) {
      std::size_t done = 0;
      while (done < length && !stop.stop_requested()) {
        const std::size_t filled = m_filled.load(std::memory_order_relaxed);
        if (skip + done >= filled + kLead) {
          m_filled.wait(filled, std::memory_order_relaxed);
          continue;
        }
        const std::size_t step = std::min(kStep, length - done);
        // Backs the pages with memory as a write would, without writing. Kernels before 5.14
        // refuse: the filler then faults the pages in itself, as it would without us.
        if (madvise(first + done, step, MADV_POPULATE_WRITE) != 0) return;
        done += step;
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the filler faults the pages in itself.
  }
}

PagePreparer::~PagePreparer() {
  if (!m_thread.joinable()) return;
  m_thread.request_stop();
  // Wakes the thread if it waits for the filler; the jthread then joins it.
  m_filled.store(std::numeric_limits<std::size_t>::max(), std::memory_order_relaxed);
  m_filled.notify_all();
}

}  // namespace platform
