// SHA-256 and the P-256 check against vectors made elsewhere (FIPS 180-2, the openssl tool).
#include <gtest/gtest.h>

#include <string>

#include "platform/crypto.h"

namespace {

namespace crypto = platform::crypto;

template <std::size_t N>
std::array<std::uint8_t, N> Bytes(const std::string& hex) {
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

// tests/keys/list_key_1.pem's public point, and its signature of "signed text" by
// `openssl dgst -sha256 -sign`, r and s taken out of the DER.
const std::string kPublicKey =
    "04165713208548e5bd1fea0f218fd91592a0d380fc40a07a8c22424bf955387ba590afce7e4892e89d3ec71217bbb24e9bad105b610a6503775458827396c66aba";
const std::string kSignature =
    "e969f70fd0aa29c447b3956eaf8e44814e114a2114809b30bb274dc073a91732"
    "5e7e5941f4ed287d91e40ec80e019db21068145b69deaf936186e51dd0cdf88d";

TEST(CryptoTest, Sha256MatchesTheStandardsVectorsWhetherFedWholeOrInPieces) {
  EXPECT_EQ(crypto::Sha256Of("abc"),
            Bytes<32>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_EQ(crypto::Sha256Of(""), Bytes<32>("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const auto whole = Bytes<32>("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  crypto::Sha256 pieces;
  for (const char c : text) pieces.Update(&c, 1);
  EXPECT_EQ(pieces.Finish(), whole);
  EXPECT_EQ(pieces.Finish(), crypto::Sha256Of("")) << "Finish starts afresh";
}

TEST(CryptoTest, ACopiedHasherContinuesOverTheBytesAlreadyHashed) {
  crypto::Sha256 held;
  held.Update("abcdbcdecdefdefg", 16);
  crypto::Sha256 continued = held;
  continued.Update("efghfghighijhijkijkljklmklmnlmnomnopnopq", 40);
  EXPECT_EQ(continued.Finish(), Bytes<32>("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
  EXPECT_EQ(held.Finish(), crypto::Sha256Of("abcdbcdecdefdefg"));
}

TEST(CryptoTest, VerifiesExactlyTheSignedTextWithItsKey) {
  const auto key = Bytes<65>(kPublicKey);
  const auto signature = Bytes<64>(kSignature);
  EXPECT_TRUE(crypto::VerifyP256(key, "signed text", signature));
  EXPECT_FALSE(crypto::VerifyP256(key, "signed text.", signature));
  EXPECT_FALSE(crypto::VerifyP256(key, "Signed text", signature));

  auto flipped = signature;
  flipped[63] ^= 1;
  EXPECT_FALSE(crypto::VerifyP256(key, "signed text", flipped));
  EXPECT_FALSE(crypto::VerifyP256(key, "signed text", crypto::Signature{}));

  auto notOnCurve = key;
  notOnCurve[64] ^= 1;
  EXPECT_FALSE(crypto::VerifyP256(notOnCurve, "signed text", signature));
  EXPECT_FALSE(crypto::VerifyP256(crypto::PublicKey{}, "signed text", signature));
}

}  // namespace
