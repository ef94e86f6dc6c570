#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/memory.h"

namespace platform {
namespace {

// Below this, a thread costs more than the page faults it saves.
constexpr std::size_t kMinimumSize = 8 << 20;
// Work between two looks at the stop request.
constexpr std::size_t kStep = 4 << 20;

}  // namespace

PagePreparer::PagePreparer(void* buffer, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (end <= first || end - first < kMinimumSize) return;
  m_thread = std::jthread([first, end](const std::stop_token& stop) {
    for (std::uintptr_t at = first; at < end && !stop.stop_requested(); at += kStep) {
      // Backs the pages with memory as a write would, without writing. Kernels before 5.14
      // refuse: the filler then faults the pages in itself, as it would without us.
      if (madvise(reinterpret_cast<void*>(at), std::min(kStep, end - at), MADV_POPULATE_WRITE) != 0) return;
    }
  });
}

}  // namespace platform
