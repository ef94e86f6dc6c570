// SHA-256 and ECDSA P-256 signature checks, for the signed server list and the package it
// names. Keys and signatures are plain bytes in the forms every crypto library can take:
//   public key  65 bytes, the uncompressed point: 0x04, X (32 bytes), Y (32 bytes), big-endian;
//   signature   64 bytes, r then s, each 32 bytes big-endian (not DER);
//   digest      SHA-256 of the message, computed by the check itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::crypto {

inline constexpr std::size_t kDigestSize = 32;
inline constexpr std::size_t kPublicKeySize = 65;
inline constexpr std::size_t kSignatureSize = 64;

using Digest = std::array<std::uint8_t, kDigestSize>;
using PublicKey = std::array<std::uint8_t, kPublicKeySize>;
using Signature = std::array<std::uint8_t, kSignatureSize>;

// A streaming SHA-256. A copy carries the state over: the hash of bytes already held can be
// continued with the bytes that follow them. Throws std::bad_alloc when no hasher can be had.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  // Cheap enough to call for every block of a download.
  void Update(const void* data, std::size_t size);
  // The digest of everything given since construction or the last Finish; the hasher then
  // starts afresh.
  [[nodiscard]] Digest Finish();

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

[[nodiscard]] Digest Sha256Of(std::string_view data);

// True when `signature` is a valid ECDSA P-256 signature of SHA-256(message) by `publicKey`.
// A key that is not a point on the curve, or a malformed signature, gives false.
[[nodiscard]] bool VerifyP256(const PublicKey& publicKey, std::string_view message, const Signature& signature);

}  // namespace platform::crypto
