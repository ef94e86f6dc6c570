// SHA-256 and the P-256 check through CNG (bcrypt.dll), the system's own since Vista. The hash
// and key objects live in buffers of our own, as Vista requires; the providers are opened once
// per process, since opening one is the expensive step and a download hashes every block.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/crypto.h"
#include "platform/win32/windows_api.h"

// After <windows.h>: bcrypt.h needs its types.
#include <bcrypt.h>

namespace platform::crypto {
namespace {

struct CloseAlgorithm {
  void operator()(BCRYPT_ALG_HANDLE handle) const { ::BCryptCloseAlgorithmProvider(handle, 0); }
};
struct DestroyHash {
  void operator()(BCRYPT_HASH_HANDLE handle) const { ::BCryptDestroyHash(handle); }
};
struct DestroyKey {
  void operator()(BCRYPT_KEY_HANDLE handle) const { ::BCryptDestroyKey(handle); }
};
using AlgorithmHandle = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, CloseAlgorithm>;
using HashHandle = std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, DestroyHash>;
using KeyHandle = std::unique_ptr<std::remove_pointer_t<BCRYPT_KEY_HANDLE>, DestroyKey>;

// Only STATUS_SUCCESS counts: CNG's informational codes are no success for a check.
constexpr NTSTATUS kSuccess = 0;

AlgorithmHandle OpenAlgorithm(const wchar_t* name) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (::BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0) != kSuccess) return nullptr;
  return AlgorithmHandle(handle);
}

struct HashProvider {
  AlgorithmHandle algorithm = OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
  ULONG objectSize = 0;  // the hash object's buffer, as the provider asks for it

  HashProvider() {
    ULONG written = 0;
    if (algorithm && ::BCryptGetProperty(algorithm.get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectSize),
                                         sizeof objectSize, &written, 0) != kSuccess) {
      algorithm.reset();
    }
  }
};

const HashProvider& Sha256Provider() {
  static const HashProvider provider;
  return provider;
}

BCRYPT_ALG_HANDLE EcdsaP256Provider() {
  static const AlgorithmHandle provider = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  return provider.get();
}

}  // namespace

// The hash handle works in `object`, which must outlive it: declared first, destroyed last.
struct Sha256::State {
  std::vector<UCHAR> object;
  HashHandle hash;

  State() : object(Provider().objectSize) { Start(); }
  State(const State& other) : object(other.object.size()) {
    BCRYPT_HASH_HANDLE handle = nullptr;
    if (::BCryptDuplicateHash(other.hash.get(), &handle, object.data(), static_cast<ULONG>(object.size()), 0) !=
        kSuccess) {
      throw std::bad_alloc();
    }
    hash.reset(handle);
  }
  State& operator=(const State&) = delete;

  void Start() {
    hash.reset();
    BCRYPT_HASH_HANDLE handle = nullptr;
    if (::BCryptCreateHash(Provider().algorithm.get(), &handle, object.data(), static_cast<ULONG>(object.size()),
                           nullptr, 0, 0) != kSuccess) {
      throw std::bad_alloc();
    }
    hash.reset(handle);
  }

  static const HashProvider& Provider() {
    const HashProvider& provider = Sha256Provider();
    if (!provider.algorithm) throw std::bad_alloc();
    return provider;
  }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(const Sha256& other) : m_state(std::make_unique<State>(*other.m_state)) {}
Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) m_state = std::make_unique<State>(*other.m_state);
  return *this;
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, std::size_t size) {
  // CNG takes a ULONG count and a non-const pointer it only reads.
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  while (size > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
    ::BCryptHashData(m_state->hash.get(), bytes, piece, 0);
    bytes += piece;
    size -= piece;
  }
}

Digest Sha256::Finish() {
  Digest digest{};
  ::BCryptFinishHash(m_state->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
  // A finished hash object takes no more data (reusable ones need Windows 8): start a new one.
  m_state->Start();
  return digest;
}

namespace {

constexpr std::size_t kCoordinateSize = 32;

// The order of P-256's base point, big-endian: r and s must lie in 1 .. n-1. libcrypto checks
// this itself; here it is checked before CNG is asked, so every Windows version refuses alike.
constexpr std::array<std::uint8_t, kCoordinateSize> kOrder = {
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

bool IsScalarInRange(const std::uint8_t* scalar) {
  const bool zero = std::all_of(scalar, scalar + kCoordinateSize, [](std::uint8_t byte) { return byte == 0; });
  return !zero && std::lexicographical_compare(scalar, scalar + kCoordinateSize, kOrder.begin(), kOrder.end());
}

// The uncompressed point as CNG's public key blob: its header, then X and Y.
KeyHandle ImportPublicKey(const PublicKey& publicKey) {
  if (publicKey[0] != 0x04) return nullptr;
  const BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(kCoordinateSize)};
  std::array<UCHAR, sizeof header + 2 * kCoordinateSize> blob{};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, publicKey.data() + 1, 2 * kCoordinateSize);
  BCRYPT_ALG_HANDLE provider = EcdsaP256Provider();
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!provider || ::BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob.data(),
                                         static_cast<ULONG>(blob.size()), 0) != kSuccess) {
    return nullptr;
  }
  return KeyHandle(handle);
}

}  // namespace

bool VerifyP256(const PublicKey& publicKey, std::string_view message, const Signature& signature) {
  if (!IsScalarInRange(signature.data()) || !IsScalarInRange(signature.data() + kCoordinateSize)) return false;
  const KeyHandle key = ImportPublicKey(publicKey);
  if (!key) return false;
  Digest digest = Sha256Of(message);
  // CNG takes r || s as it stands, the contract's own form; it only reads the buffers.
  Signature rs = signature;
  return ::BCryptVerifySignature(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()), rs.data(),
                                 static_cast<ULONG>(rs.size()), 0) == kSuccess;
}

}  // namespace platform::crypto
