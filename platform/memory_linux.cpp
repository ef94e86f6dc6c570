#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "platform/memory.h"

namespace platform {
namespace {

// Below this, a thread costs more than the page faults it saves.
constexpr std::size_t kMinimumSize = 8 << 20;
// Work between two looks at the stop request.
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
  try {
    m_thread = std::jthread([first, length](const std::stop_token& stop) {
      for (std::size_t done = 0; done < length && !stop.stop_requested(); done += kStep) {
        // Backs the pages with memory as a write would, without writing. Kernels before 5.14
        // refuse: the filler then faults the pages in itself, as it would without us.
        if (madvise(first + done, std::min(kStep, length - done), MADV_POPULATE_WRITE) != 0) return;
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the filler faults the pages in itself.
  }
}

}  // namespace platform
