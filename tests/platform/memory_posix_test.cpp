/*
 * Tests PagePreparer, which backs a buffer's pages with memory from a background thread, staying
 * no more than kLead bytes ahead of what the filler has reported through Filled. Each test maps
 * fresh anonymous memory, counts resident pages with mincore and polls, since the preparing thread
 * reports nothing. The tests check that residency stops at kLead until Filled moves the mark, that
 * destroying the preparer while it waits ends its thread without adding pages, that a 1 MiB buffer
 * is left alone, and that the filler's writes keep their values. Tests that count pages skip when
 * the kernel rejects MADV_POPULATE_WRITE.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using platform::PagePreparer;

// munmap needs the length, so the deleter carries the size along with the pointer.
struct Unmap {
  std::size_t size;
  void operator()(void* address) const { munmap(address, size); }
};
using Mapping = std::unique_ptr<void, Unmap>;

Mapping MapFresh(std::size_t size) {
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // A failed mmap becomes a null Mapping, which each test checks with ASSERT_TRUE before use.
  return Mapping(address == MAP_FAILED ? nullptr : address, Unmap{size});
}

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::size_t ResidentBytes(void* address, std::size_t size) {
  // One mincore flag byte per page, rounded up: 1 MiB plus one byte with 4096-byte pages needs 257
  // entries.
  std::vector<unsigned char> resident((size + PageSize() - 1) / PageSize());
  // A failed mincore counts as nothing resident, so a wait on it times out instead of passing.
  if (mincore(address, size, resident.data()) != 0) return 0;
  std::size_t pages = 0;
  // Only the low bit of each flag byte means resident; the other bits are not counted.
  for (const unsigned char flags : resident) pages += flags & 1;
  return pages * PageSize();
}

// The preparing thread reports nothing: watch the pages arrive, within a generous bound.
bool ResidentReaches(void* address, std::size_t size, std::size_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ResidentBytes(address, size) < bytes) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool KernelPopulates() {
  // A one-page probe decides whether MADV_POPULATE_WRITE works here, so the tests that depend on
  // it skip rather than fail.
  const Mapping probe = MapFresh(PageSize());
  return probe && madvise(probe.get(), PageSize(), MADV_POPULATE_WRITE) == 0;
}

constexpr std::size_t kBeyondLead = 32 << 20;
// kBeyondLead is 32 MiB (32 << 20 bytes), so kLarge leaves that much beyond the lead unbacked
// until Filled moves on.
constexpr std::size_t kLarge = PagePreparer::kLead + kBeyondLead;

TEST(PagePreparerTest, BacksPagesAheadOfTheFillerButNoFurtherThanItsLead) {
  if (!KernelPopulates()) GTEST_SKIP() << "this kernel cannot populate pages";
  const Mapping large = MapFresh(kLarge);
  const Mapping small = MapFresh(1 << 20);
  ASSERT_TRUE(large && small);
  PagePreparer preparer(large.get(), kLarge);
  const PagePreparer tooSmall(small.get(), 1 << 20);

  ASSERT_TRUE(ResidentReaches(large.get(), kLarge, PagePreparer::kLead));
  // Room for a preparer that would not stop at its lead to show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Exactly kLead, not merely at least: the preparer must have stopped at its lead.
  EXPECT_EQ(ResidentBytes(large.get(), kLarge), PagePreparer::kLead);

  // With 32 MiB reported filled, the preparer may go on to kBeyondLead + kLead, which is all of
  // kLarge.
  preparer.Filled(kBeyondLead);
  EXPECT_TRUE(ResidentReaches(large.get(), kLarge, kLarge));
  // Checked last, after the large buffer's waits, so the small buffer's preparer had ample time to
  // act had it meant to.
  EXPECT_EQ(ResidentBytes(small.get(), 1 << 20), 0U) << "small buffers are left alone";
}

TEST(PagePreparerTest, StopsWhenDestroyedWhileWaitingForTheFiller) {
  if (!KernelPopulates()) GTEST_SKIP() << "this kernel cannot populate pages";
  const Mapping large = MapFresh(kLarge);
  ASSERT_TRUE(large);
  std::optional<PagePreparer> preparer(std::in_place, large.get(), kLarge);
  ASSERT_TRUE(ResidentReaches(large.get(), kLarge, PagePreparer::kLead));
  preparer.reset();  // would hang here if the waiting thread were not woken
  // Teardown added no pages beyond the lead already reached.
  EXPECT_EQ(ResidentBytes(large.get(), kLarge), PagePreparer::kLead);
}

TEST(PagePreparerTest, LeavesWhatTheFillerWritesAsItIs) {
  constexpr std::size_t kSize = 64 << 20;
  const Mapping buffer = MapFresh(kSize);
  ASSERT_TRUE(buffer);
  auto* bytes = static_cast<unsigned char*>(buffer.get());
  {
    PagePreparer preparer(bytes + 1, kSize - 1);  // not page-aligned, as a heap block
    for (std::size_t at = 0; at < kSize; at += 4096) {
      bytes[at] = static_cast<unsigned char>(at / 4096);
      // Reporting at + 1 counts the byte just written, so the lead moves with every page written;
      // each page's first byte holds its index modulo 256.
      preparer.Filled(at + 1);
    }
  }
  // ASSERT stops at the first changed page, and the streamed offset names it.
  for (std::size_t at = 0; at < kSize; at += 4096) ASSERT_EQ(bytes[at], static_cast<unsigned char>(at / 4096)) << at;
}

}  // namespace
