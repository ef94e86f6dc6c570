// Hashes a download's body while it arrives, on a thread of its own that follows the bytes the
// read loop has stored, so the loop only publishes how far the body goes. When the download
// ends, Finish waits for the few bytes not yet hashed: the hash is ready with the last block,
// and the hasher then covers exactly the bytes stored (a later download can continue it).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/crypto.h"

class CBodyHasher {
 public:
  // `body` must stay where it is, and its stored bytes unchanged, until Finish or destruction.
  // `hashed`: the body's first bytes that `hasher` has seen already (a continued download).
  CBodyHasher(platform::crypto::Sha256& hasher, const char* body, std::size_t hashed = 0);
  CBodyHasher(const CBodyHasher&) = delete;
  CBodyHasher& operator=(const CBodyHasher&) = delete;
  ~CBodyHasher();  // as Finish

  // The body's first `bytes` bytes are stored. Cheap enough for every block.
  void Stored(std::size_t bytes) {
    if (!m_thread.joinable()) {
      HashUpTo(bytes);  // no thread could be had: hashed here, still block by block
      return;
    }
    m_stored.store(bytes, std::memory_order_release);
    if (bytes >= m_nextWake) {
      m_nextWake = bytes + kWakeEvery;
      Wake();
    }
  }

  // Hashes whatever is stored and not hashed yet, and ends the thread.
  void Finish();

 private:
  static constexpr std::size_t kWakeEvery = 256 << 10;
  static constexpr std::size_t kFinished = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

  void Run();
  void HashUpTo(std::size_t bytes);
  void Wake();

  platform::crypto::Sha256& m_hasher;
  const char* m_body;
  std::size_t m_hashed;  // the hashing thread's (or, without one, the caller's)
  std::atomic<std::size_t> m_stored;  // bytes stored, kFinished added at the end
  std::size_t m_nextWake;  // the caller's
  // The hashing thread sleeps on these, not on the atomic itself: waiting on an atomic can miss
  // its wake-up in the C++ library of the Windows build (one without a futex underneath).
  std::mutex m_wakeMutex;
  std::condition_variable m_woken;
  std::thread m_thread;
};
