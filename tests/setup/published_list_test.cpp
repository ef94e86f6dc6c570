// Lists as the publisher's tool signs them on Linux, kept byte for byte: every platform's build,
// whatever does its crypto, must take them with the keys of tests/keys/list_keys.txt and refuse
// them changed. Made with
//   kestrel-publish sign --key tests/keys/list_key_N.pem --package P --expires 2030-01-01T00:00:00Z
//                        --serial 5 LIST
// where P is 1,000,000 bytes of 'Q' and LIST the three lines of kMirrors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "setup/list_verification.h"

namespace {

const std::string kMirrors = "9 http://a.example/q/\r\n1 http://b.example/q/\r\n*EOF*\r\n";
const std::string kBlock =
    "package-size 1000000\r\n"
    "package-sha256 eb523b28a94f8efffa056117f59e497fc292187ab00c2e62adefc6e2e50a5e99\r\n"
    "serial 5\r\n"
    "expires 2030-01-01T00:00:00Z\r\n";
const std::string kSignatureByKey1 =
    "6efd271f7ed636f375b44c1434d918d9811ef53b0c8de8b261238a2b81db8c4fb6abe222fe8d7890aad52620f9fbc6cda13860aff4faf6d024"
    "bbd536ea738877";
const std::string kSignatureByKey2 =
    "d85f08f54166036dff66031c0f569cf5ac03a6da1788fab5960590b6994f872d5b0d7cf6a47082bf0aff2713b25fef87f2a2fdacdd8a63ad9d"
    "b5cde0eeff5b32";
const std::string kSignatureByKey3 =
    "bbd7185ab973f5bb4e013d0bc053cd30757b56ef7000d8868ceef655e452164cd294f7bd7eebf0a6c5afab3ee05748b9a9f1d716a251af9030"
    "8e57c1ed66fde6";

std::string Signed(const std::string& signature, const std::string& mirrors = kMirrors) {
  return mirrors + kBlock + "signature " + signature + "\r\n";
}

std::vector<platform::crypto::PublicKey> TestKeys() {
  std::vector<platform::crypto::PublicKey> keys(2);
  EXPECT_TRUE(
      FromHex("04165713208548e5bd1fea0f218fd91592a0d380fc40a07a8c22424bf955387ba590afce7e4892e89d3ec71217bbb24e"
              "9bad105b610a6503775458827396c66aba",
              keys[0].data(), keys[0].size()));
  EXPECT_TRUE(
      FromHex("04d6f61edefca07af2fc68a073dfc80ea82b29b98ed9f3b251cc5df3300d4cdef554baf7395f2ab799b22f9da19720c8"
              "31507be6835c4efec507764bdbbc5897fd",
              keys[1].data(), keys[1].size()));
  return keys;
}

constexpr std::int64_t kNow = 1'800'000'000;

TEST(PublishedListTest, EitherBuiltInKeysListIsTakenAndItsPackageHashesAsSigned) {
  const std::string package(1'000'000, 'Q');
  for (const std::string& signature : {kSignatureByKey1, kSignatureByKey2}) {
    const CListCheck check = VerifyServerList(Signed(signature), TestKeys(), kNow, 5);
    ASSERT_EQ(check.verdict, ListVerdict::kAccepted) << check.strReason;
    EXPECT_EQ(check.block.nPackageSize, package.size());

    // As a download hashes it: block by block, as the blocks arrive.
    platform::crypto::Sha256 hasher;
    for (std::size_t offset = 0; offset < package.size(); offset += 16'384) {
      hasher.Update(package.data() + offset, std::min<std::size_t>(16'384, package.size() - offset));
    }
    EXPECT_EQ(hasher.Finish(), check.block.packageSha256);
  }
}

TEST(PublishedListTest, AChangedListAWrongKeyOrADamagedSignatureIsRefused) {
  std::string flippedSignature = kSignatureByKey1;
  flippedSignature.back() = '6';  // '7' with its lowest bit flipped
  struct Case {
    const char* name;
    std::string list;
    ListVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"signed with a key not built in", Signed(kSignatureByKey3), ListVerdict::kBadSignature},
      {"a bit flipped in a mirror line",
       Signed(kSignatureByKey1, "9 http://a.example/p/\r\n1 http://b.example/q/\r\n*EOF*\r\n"),
       ListVerdict::kBadSignature},
      {"a bit flipped in the signature", Signed(flippedSignature), ListVerdict::kBadSignature},
      {"the signature a digit short", Signed(kSignatureByKey1.substr(1)), ListVerdict::kMalformed},
      {"the signature in capitals", Signed("6EFD" + kSignatureByKey1.substr(4)), ListVerdict::kMalformed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyServerList(c.list, TestKeys(), kNow, 5).verdict, c.verdict) << c.name;
  }
}

}  // namespace
