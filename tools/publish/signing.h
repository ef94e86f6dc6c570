// The publisher's half of the signature: making a key pair and signing with the private key.
// The loader only ever verifies (platform/crypto.h); this lives with the publisher's tool.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto.h"

namespace publish {

// A P-256 private key.
class PrivateKey {
 public:
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  PrivateKey(PrivateKey&&) noexcept;
  PrivateKey& operator=(PrivateKey&&) noexcept;
  ~PrivateKey();

  // A fresh key; nothing when the crypto library cannot make one.
  static std::optional<PrivateKey> Generate();
  // From the PEM text (PKCS#8) that ToPem writes; nothing when it is not a P-256 key.
  static std::optional<PrivateKey> FromPem(std::string_view pem);

  [[nodiscard]] std::string ToPem() const;
  [[nodiscard]] platform::crypto::PublicKey Public() const;
  // ECDSA over SHA-256(message), as r || s.
  [[nodiscard]] std::optional<platform::crypto::Signature> Sign(std::string_view message) const;

  struct Handle;

 private:
  explicit PrivateKey(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> m_handle;
};

}  // namespace publish
