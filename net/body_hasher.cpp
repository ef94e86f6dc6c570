/*
 * Starts a hashing thread at construction; if no thread can be created, Stored hashes on the
 * caller's thread instead. The thread reads the published byte count, hashes up to it, and sleeps
 * until the count changes. Finish sets the top bit kFinished, wakes the thread and joins it.
 */
#include "net/body_hasher.h"

#include <system_error>

CBodyHasher::CBodyHasher(platform::crypto::Sha256& hasher, const char* body, std::size_t hashed)
    : m_hasher(hasher), m_body(body), m_hashed(hashed), m_stored(hashed), m_nextWake(hashed + kWakeEvery) {
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Hashed on the caller's thread instead.
  }
}

CBodyHasher::~CBodyHasher() { Finish(); }

void CBodyHasher::Finish() {
  if (!m_thread.joinable()) return;
  m_stored.fetch_or(kFinished, std::memory_order_release);
  Wake();
  m_thread.join();
}

void CBodyHasher::Wake() {
  // Taken after the store: the thread either saw it when it last looked, or is waiting already.
  { const std::lock_guard<std::mutex> lock(m_wakeMutex); }
  m_woken.notify_one();
}

void CBodyHasher::HashUpTo(std::size_t bytes) {
  if (bytes <= m_hashed) return;
  m_hasher.Update(m_body + m_hashed, bytes - m_hashed);
  m_hashed = bytes;
}

void CBodyHasher::Run() {
  for (;;) {
    const std::size_t stored = m_stored.load(std::memory_order_acquire);
    HashUpTo(stored & ~kFinished);
    if ((stored & kFinished) != 0) return;
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    // The predicate compares against the count just hashed, so a store made before the lock was
    // taken is not slept through.
    m_woken.wait(lock, [&] { return m_stored.load(std::memory_order_acquire) != stored; });
  }
}
