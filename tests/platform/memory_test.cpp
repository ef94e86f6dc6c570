/*
 * Tests PagePreparer when the filler never calls Filled: a 64 MiB buffer ends fully resident, a 1
 * MiB buffer gets no pages, and bytes written while the preparer runs keep their values. Fresh
 * anonymous mappings start with nothing resident, so every page mincore reports afterwards came
 * from the preparer or the filler. The wait polls for up to 20 seconds because the preparing
 * thread signals nothing.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Unmap {
  std::size_t size;
  void operator()(void* address) const { munmap(address, size); }
};
using Mapping = std::unique_ptr<void, Unmap>;

Mapping MapFresh(std::size_t size) {
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return Mapping(address == MAP_FAILED ? nullptr : address, Unmap{size});
}

std::size_t ResidentPages(void* address, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, as mincore wants one flag byte per page touched.
  std::vector<unsigned char> resident((size + page - 1) / page);
  if (mincore(address, size, resident.data()) != 0) return 0;
  std::size_t count = 0;
  for (const unsigned char flags : resident) count += flags & 1;
  return count;
}

constexpr std::size_t kSize = 64 << 20;

TEST(PagePreparerTest, BacksTheWholeBufferWithMemoryAheadOfTheFiller) {
  const Mapping probe = MapFresh(4096);
  ASSERT_TRUE(probe);
  // Skips on kernels that reject MADV_POPULATE_WRITE rather than report a failure the preparer
  // cannot avoid.
  if (madvise(probe.get(), 4096, MADV_POPULATE_WRITE) != 0) GTEST_SKIP() << "this kernel cannot populate pages";

  const Mapping buffer = MapFresh(kSize);
  ASSERT_TRUE(buffer);
  const std::size_t pages = kSize / static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Nothing resident at the start, so the count afterwards measures the preparer alone.
  ASSERT_EQ(ResidentPages(buffer.get(), kSize), 0U);
  const platform::PagePreparer preparer(buffer.get(), kSize);
  // The preparing thread reports nothing: watch the pages arrive, within a generous bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Ends at full residency or at the deadline; the EXPECT after it tells which.
  while (ResidentPages(buffer.get(), kSize) < pages && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ResidentPages(buffer.get(), kSize), pages);
}

TEST(PagePreparerTest, LeavesWhatTheFillerWritesAndSmallBuffersAlone) {
  const Mapping buffer = MapFresh(kSize);
  ASSERT_TRUE(buffer);
  auto* bytes = static_cast<unsigned char*>(buffer.get());
  {
    const platform::PagePreparer preparer(bytes + 1, kSize - 1);  // not page-aligned, as a heap block
    // Each page's first byte gets its index while the preparer is running; populating must not
    // reset those bytes to zero.
    for (std::size_t at = 0; at < kSize; at += 4096) bytes[at] = static_cast<unsigned char>(at / 4096);
  }
  for (std::size_t at = 0; at < kSize; at += 4096) ASSERT_EQ(bytes[at], static_cast<unsigned char>(at / 4096)) << at;

  const Mapping small = MapFresh(1 << 20);
  ASSERT_TRUE(small);
  { const platform::PagePreparer preparer(small.get(), 1 << 20); }
  EXPECT_EQ(ResidentPages(small.get(), 1 << 20), 0U);
}

}  // namespace
