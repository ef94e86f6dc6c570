/*
 * Implements the publisher's P-256 key with OpenSSL: the EVP_PKEY sits in a Handle owned by a
 * unique_ptr, so PrivateKey is move-only and frees the key once. A key is generated or read from
 * PEM, written back as PKCS#8 PEM, exported as its encoded public point, and used to sign. Signing
 * lets OpenSSL hash with SHA-256 and produce a DER signature, which is then unpacked into fixed
 * 32-byte r and s halves.
 */
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

#include "tools/publish/signing.h"

namespace publish {
namespace {

// Adapts an OpenSSL free function to unique_ptr so each object is released on every early return.
template <typename T, void (*FreeFunction)(T*)>
struct Deleter {
  void operator()(T* pointer) const { FreeFunction(pointer); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using SignaturePtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// OpenSSL's group name for P-256 is "prime256v1"; a non-EC key or any other curve fails.
bool IsP256(EVP_PKEY* key) {
  char group[64] = {};
  std::size_t length = 0;
  return EVP_PKEY_is_a(key, "EC") == 1 &&
         EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) == 1 &&
         std::strcmp(group, "prime256v1") == 0;
}

}  // namespace

struct PrivateKey::Handle {
  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>> key;
};

PrivateKey::PrivateKey(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
PrivateKey::PrivateKey(PrivateKey&&) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&&) noexcept = default;
PrivateKey::~PrivateKey() = default;

std::optional<PrivateKey> PrivateKey::Generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) return std::nullopt;
  auto handle = std::make_unique<Handle>();
  handle->key.reset(key);
  return PrivateKey(std::move(handle));
}

std::optional<PrivateKey> PrivateKey::FromPem(std::string_view pem) {
  // The memory BIO reads `pem` in place rather than copying it; the size is cast to int for the
  // BIO API.
  const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::nullopt;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) return std::nullopt;
  // The key goes into the handle before the curve check, so a rejected key is still freed.
  auto handle = std::make_unique<Handle>();
  handle->key.reset(key);
  if (!IsP256(key)) return std::nullopt;
  return PrivateKey(std::move(handle));
}

std::string PrivateKey::ToPem() const {
  const BioPtr bio(BIO_new(BIO_s_mem()));
  // An empty string is the only sign that writing failed.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), m_handle->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so it is copied into the string before the BIO is
  // freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

platform::crypto::PublicKey PrivateKey::Public() const {
  platform::crypto::PublicKey point{};
  std::size_t length = 0;
  // P-256 keys made or read here encode their point uncompressed: 65 bytes.
  EVP_PKEY_get_octet_string_param(m_handle->key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(),
                                  &length);
  return point;
}

std::optional<platform::crypto::Signature> PrivateKey::Sign(std::string_view message) const {
  const DigestContextPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_handle->key.get()) != 1) {
    return std::nullopt;
  }
  std::size_t size = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  // The first call with a null buffer only reports the largest DER size; the second call writes
  // the signature and sets `size` to its real length, which can be shorter because DER integers
  // vary in length.
  if (EVP_DigestSign(context.get(), nullptr, &size, data, message.size()) != 1) return std::nullopt;
  std::basic_string<unsigned char> der(size, 0);
  if (EVP_DigestSign(context.get(), der.data(), &size, data, message.size()) != 1) return std::nullopt;
  const unsigned char* in = der.data();
  // Parses the DER SEQUENCE of two INTEGERs, r and s, from the bytes actually written.
  const SignaturePtr sig(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(size)));
  if (!sig) return std::nullopt;
  platform::crypto::Signature signature{};
  // BN_bn2binpad left-pads with zeros, so an r of 31 significant bytes gains one leading zero
  // byte; r fills bytes 0 to 31 and s bytes 32 to 63.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), signature.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), signature.data() + 32, 32) != 32) {
    return std::nullopt;
  }
  return signature;
}

}  // namespace publish
