// Which lists a program with built-in keys takes, signed with the publisher's own code.
#include "setup/list_verification.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"
#include "tools/publish/list_signing.h"

namespace {

using kestrel::test::Sandbox;

// Keys 1 and 2 are the trusted pair in m_keys, and key 3 stands for a key outside them. Throwing
// makes a missing PEM file fail the test, so nothing gets signed without a key.
publish::PrivateKey TestKey(int n) {
  auto key = publish::PrivateKey::FromPem(Sandbox::Read(std::string(KESTREL_TEST_KEYS) + "/list_key_" +
                                                        std::to_string(n) + ".pem"));
  if (!key) throw std::runtime_error("test key missing");
  return std::move(*key);
}

constexpr std::int64_t kNow = 1'800'000'000;
const std::string kMirrors = "9 http://a.example/q/\r\n1 http://b.example/q/\r\n*EOF*\r\n";

// The signed block carries the facts of the bytes "package", so the verifier reports a size of 7
// and that text's SHA-256. Signing failures throw with the signer's message.
std::string Signed(int keyNumber, std::uint32_t serial, std::int64_t expires, const std::string& list = kMirrors) {
  std::string error;
  const auto text = publish::SignServerList(list, publish::FactsOf("package"), serial, expires, TestKey(keyNumber), error);
  if (!text) throw std::runtime_error(error);
  return *text;
}

class ListVerificationTest : public ::testing::Test {
 protected:
  // Only the public halves of keys 1 and 2 are trusted, so a list signed with key 3 must fail.
  std::vector<platform::crypto::PublicKey> m_keys = {TestKey(1).Public(), TestKey(2).Public()};
};

TEST_F(ListVerificationTest, TakesAListSignedByEitherKeyUntilItExpires) {
  for (const int key : {1, 2}) {
    // An expiry one second after now is still accepted, and a serial equal to the minimum of 5
    // passes.
    const CListCheck check = VerifyServerList(Signed(key, 5, kNow + 1), m_keys, kNow, 5);
    EXPECT_EQ(check.verdict, ListVerdict::kAccepted) << check.strReason;
    EXPECT_EQ(check.block.nSerial, 5U);
    EXPECT_EQ(check.block.nPackageSize, 7U);
    EXPECT_EQ(check.block.packageSha256, platform::crypto::Sha256Of("package"));
  }
}

TEST_F(ListVerificationTest, RefusesEveryListItCannotTrustAndSaysWhy) {
  std::string tamperedMirror = Signed(1, 5, kNow + 60);
  // "a.example" is 9 characters, and the replacement keeps the length, so only the signed content
  // differs.
  tamperedMirror.replace(tamperedMirror.find("a.example"), 9, "e.example");
  std::string tamperedSize = Signed(1, 5, kNow + 60);
  // 14 is the length of "package-size 7", so only a field of the signed block changes.
  tamperedSize.replace(tamperedSize.find("package-size 7"), 14, "package-size 8");

  struct Case {
    const char* name;
    std::string list;
    ListVerdict verdict;
    const char* reason;
  };
  // An expiry equal to now counts as expired, and serial 4 below the minimum of 5 is a rollback. A
  // block that fails to parse is reported as malformed, not as unsigned.
  const std::vector<Case> cases = {
      {"unsigned", kMirrors, ListVerdict::kUnsigned, "Server list refused: it is not signed"},
      {"damaged block", kMirrors + "package-size x\n", ListVerdict::kMalformed, "package-size"},
      {"a mirror line changed", tamperedMirror, ListVerdict::kBadSignature, "signature does not match"},
      {"the size changed", tamperedSize, ListVerdict::kBadSignature, "signature does not match"},
      {"a key not built in", Signed(3, 5, kNow + 60), ListVerdict::kBadSignature, "signature does not match"},
      {"expired this second", Signed(1, 5, kNow), ListVerdict::kExpired, "it expired at 2027-01-15T08:00:00Z"},
      {"an older serial", Signed(1, 4, kNow + 60), ListVerdict::kRolledBack, "(serial 4, before 5)"},
  };
  for (const Case& c : cases) {
    const CListCheck check = VerifyServerList(c.list, m_keys, kNow, 5);
    EXPECT_EQ(check.verdict, c.verdict) << c.name;
    // Reasons are matched as substrings of strReason.
    EXPECT_NE(check.strReason.find(c.reason), std::string::npos) << c.name << ": " << check.strReason;
  }
}

TEST_F(ListVerificationTest, SigningAgainReplacesTheBlock) {
  const std::string once = Signed(1, 5, kNow + 60);
  // Key 2 signs the already signed list again with serial 6. The mirror lines must stay first and
  // unchanged, and the old block must be replaced rather than kept beside the new one.
  const std::string twice = Signed(2, 6, kNow + 60, once);
  EXPECT_EQ(twice.substr(0, kMirrors.size()), kMirrors);
  const CListCheck check = VerifyServerList(twice, m_keys, kNow, 5);
  EXPECT_EQ(check.verdict, ListVerdict::kAccepted) << check.strReason;
  EXPECT_EQ(check.block.nSerial, 6U);
}

}  // namespace
