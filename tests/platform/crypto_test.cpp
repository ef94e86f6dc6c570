// SHA-256 and the P-256 check against vectors made elsewhere (FIPS 180-2, the openssl tool), for
// every back end: the same vectors must pass on each system.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto.h"

namespace {

namespace crypto = platform::crypto;

template <std::size_t N>
std::array<std::uint8_t, N> Bytes(const std::string& hex) {
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i)
    bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

// tests/keys/list_key_1.pem's public point, and its signature of "signed text" by
// `openssl dgst -sha256 -sign`, r and s taken out of the DER.
const std::string kPublicKey =
    "04165713208548e5bd1fea0f218fd91592a0d380fc40a07a8c22424bf955387ba590afce7e4892e89d3ec71217bbb24e9bad105b610a650377"
    "5458827396c66aba";
const std::string kSignature =
    "e969f70fd0aa29c447b3956eaf8e44814e114a2114809b30bb274dc073a91732"
    "5e7e5941f4ed287d91e40ec80e019db21068145b69deaf936186e51dd0cdf88d";
// tests/keys/list_key_2.pem's public point.
const std::string kSecondPublicKey =
    "04d6f61edefca07af2fc68a073dfc80ea82b29b98ed9f3b251cc5df3300d4cdef554baf7395f2ab799b22f9da19720c831507be6835c4efec5"
    "07764bdbbc5897fd";
// The order of the curve's base point: no valid r or s reaches it.
const std::string kOrder = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

TEST(CryptoTest, Sha256MatchesTheStandardsVectorsWhetherFedWholeOrInPieces) {
  EXPECT_EQ(crypto::Sha256Of("abc"), Bytes<32>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_EQ(crypto::Sha256Of(""), Bytes<32>("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const auto whole = Bytes<32>("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  crypto::Sha256 pieces;
  for (const char c : text) pieces.Update(&c, 1);
  EXPECT_EQ(pieces.Finish(), whole);
  EXPECT_EQ(pieces.Finish(), crypto::Sha256Of("")) << "Finish starts afresh";
}

// A download hands the hasher blocks of whatever size arrived: sizes across the 64-byte block
// boundary, and large ones.
TEST(CryptoTest, Sha256OfAMillionBytesIsTheSameWhateverTheBlocksTheyArriveIn) {
  const std::string million(1'000'000, 'a');
  const auto expected = Bytes<32>("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(crypto::Sha256Of(million), expected);
  for (const std::size_t block : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                  std::size_t{16'384 + 7}, std::size_t{999'999}}) {
    crypto::Sha256 hasher;
    for (std::size_t offset = 0; offset < million.size(); offset += block) {
      hasher.Update(million.data() + offset, std::min(block, million.size() - offset));
    }
    hasher.Update(million.data(), 0);
    EXPECT_EQ(hasher.Finish(), expected) << "blocks of " << block;
  }
}

TEST(CryptoTest, ACopiedHasherContinuesOverTheBytesAlreadyHashed) {
  crypto::Sha256 held;
  held.Update("abcdbcdecdefdefg", 16);
  crypto::Sha256 continued = held;
  continued.Update("efghfghighijhijkijkljklmklmnlmnomnopnopq", 40);
  EXPECT_EQ(continued.Finish(), Bytes<32>("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
  EXPECT_EQ(held.Finish(), crypto::Sha256Of("abcdbcdecdefdefg"));

  crypto::Sha256 assigned;
  assigned.Update("other bytes", 11);
  held.Update("abcdbcdecdefdefg", 16);
  assigned = held;
  assigned.Update("efghfghighijhijkijkljklmklmnlmnomnopnopq", 40);
  EXPECT_EQ(assigned.Finish(), Bytes<32>("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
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
  // The same X and Y, but marked as another encoding than the uncompressed point.
  for (const std::uint8_t mark : {0x02, 0x03, 0x06, 0x07}) {
    auto otherForm = key;
    otherForm[0] = mark;
    EXPECT_FALSE(crypto::VerifyP256(otherForm, "signed text", signature)) << "first byte " << int{mark};
  }
}

// r and s are fixed-width: one that is below 2^248 keeps its leading zero byte. Each signature
// is checked with its own key and with the other one.
TEST(CryptoTest, VerifiesEachKeysSignaturesAndOnlyWithThatKey) {
  struct Case {
    const char* name;
    const std::string& key;
    const std::string& otherKey;
    std::string signature;
  };
  const std::vector<Case> cases = {
      {"key 1", kPublicKey, kSecondPublicKey, kSignature},
      {"key 1, r below 2^248", kPublicKey, kSecondPublicKey,
       "00d213b50e0fdf0c7d6b03d9d14b6a1b0b22f3c1976fb620d0b5055b13516651"
       "05ae43a26d46233810d7dac4eb19ac62e41930c853370852ba334527ee71965c"},
      {"key 1, s below 2^248", kPublicKey, kSecondPublicKey,
       "1ffa904ae11aa280ff5be3913f776785f59b28fde5c7165a1e5863d7a2c9d75e"
       "004f0021cf2de8587b44a097a33352ff17a5f322cf1566e2cafed899198897fe"},
      {"key 2", kSecondPublicKey, kPublicKey,
       "b3bd4b4d159c0f6226426d0a2de45d091a69ce3b1388f293e16793fee1d48cdc"
       "546daafc9c8522c6db7cccad8d26d15c9285a3c1eaa308e34b91675c8e9a2d54"},
  };
  for (const Case& c : cases) {
    const auto signature = Bytes<64>(c.signature);
    EXPECT_TRUE(crypto::VerifyP256(Bytes<65>(c.key), "signed text", signature)) << c.name;
    EXPECT_FALSE(crypto::VerifyP256(Bytes<65>(c.otherKey), "signed text", signature)) << c.name << ", the other key";
  }
}

// A verifier that reduced r or s modulo the order would take these for other signatures.
TEST(CryptoTest, RefusesSignaturesWhoseScalarsAreOutsideTheOrder) {
  const std::string r = kSignature.substr(0, 64);
  const std::string s = kSignature.substr(64);
  const std::string zero(64, '0');
  const std::string ones(64, 'f');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"r zero", zero + s},        {"s zero", r + zero},     {"r the order", kOrder + s},
      {"s the order", r + kOrder}, {"r all ones", ones + s}, {"s all ones", r + ones},
  };
  const auto key = Bytes<65>(kPublicKey);
  for (const auto& [name, signature] : cases) {
    EXPECT_FALSE(crypto::VerifyP256(key, "signed text", Bytes<64>(signature))) << name;
  }
}

}  // namespace
