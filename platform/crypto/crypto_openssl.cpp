/*
 * Provides SHA-256 hashing and P-256 ECDSA verification through libcrypto's EVP interface. Sha256
 * keeps one digest context in its State and reuses it from message to message. VerifyP256 builds
 * an EC public key from the uncompressed point and converts the raw r || s into DER. It then
 * hashes and verifies the message in a single call, and any failed step returns false.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <new>

#include "platform/crypto.h"

namespace platform::crypto {

struct Sha256::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  // The context is made before either constructor body runs, so both constructors check it for
  // null and throw bad_alloc when allocation failed.
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};

  State() {
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  // The context made above is overwritten with the other's mid-stream state, so the copy goes on
  // from the same bytes already hashed.
  State(const State& other) {
    if (!context || EVP_MD_CTX_copy_ex(context.get(), other.context.get()) != 1) throw std::bad_alloc();
  }
  State& operator=(const State&) = delete;
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(const Sha256& other) : m_state(std::make_unique<State>(*other.m_state)) {}
// The new State is built before m_state is replaced, so a copy that throws leaves this object as
// it was.
Sha256& Sha256::operator=(const Sha256& other) {
  if (this != &other) m_state = std::make_unique<State>(*other.m_state);
  return *this;
}
// A moved-from object holds no State; only assignment or destruction may follow.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, std::size_t size) { EVP_DigestUpdate(m_state->context.get(), data, size); }

Digest Sha256::Finish() {
  Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_state->context.get(), digest.data(), &length);
  // Reinitialising empties the context, so the next Update begins a new message; a finalised
  // context takes no more data.
  EVP_DigestInit_ex(m_state->context.get(), EVP_sha256(), nullptr);
  return digest;
}

namespace {

// Binds a libcrypto free function into the deleter's type, so each alias below needs no stored
// deleter.
template <typename T, void (*FreeFunction)(T*)>
struct Deleter {
  void operator()(T* pointer) const { FreeFunction(pointer); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using SignaturePtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

PkeyPtr LoadPublicKey(const PublicKey& publicKey) {
  // libcrypto would also take the same bytes marked as the hybrid form (0x06, 0x07): only the
  // uncompressed point is a key here, as on every other back end.
  if (publicKey[0] != 0x04) return nullptr;
  const PkeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1) return nullptr;
  // Kept as a mutable array because the parameter constructor takes char*; the length 0 tells it
  // to measure the string.
  char group[] = "prime256v1";
  // The whole point, prefix byte included, is passed as the encoded public key; the local copy
  // supplies the non-const pointer the parameter needs.
  PublicKey point = publicKey;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* key = nullptr;
  // The selection asks for a key holding only the public part.
  if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) != 1) {
    return nullptr;
  }
  return PkeyPtr(key);
}

// r || s as the DER sequence libcrypto verifies.
std::basic_string<unsigned char> DerSignature(const Signature& signature) {
  SignaturePtr sig(ECDSA_SIG_new());
  // r and s are read as 32-byte big-endian numbers.
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // set0 takes ownership of r and s only when it succeeds, so here they are freed by hand; BN_free
  // accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  // The first call, with no output, only measures; the second writes the bytes and advances out.
  const int size = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (size <= 0) return {};
  std::basic_string<unsigned char> der(static_cast<std::size_t>(size), 0);
  unsigned char* out = der.data();
  i2d_ECDSA_SIG(sig.get(), &out);
  return der;
}

}  // namespace

bool VerifyP256(const PublicKey& publicKey, std::string_view message, const Signature& signature) {
  const PkeyPtr key = LoadPublicKey(publicKey);
  if (!key) return false;
  const std::basic_string<unsigned char> der = DerSignature(signature);
  if (der.empty()) return false;
  const DigestContextPtr context(EVP_MD_CTX_new());
  // The digest is given to the verify context, so the raw message is hashed inside
  // EVP_DigestVerify.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // Only 1 is a valid signature; 0 (mismatch) and negative values (errors) both give false.
  return EVP_DigestVerify(context.get(), der.data(), der.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace platform::crypto
