// The signed block after the "*EOF*" line: its exact format, and that the mirror parser never
// sees it.
#include "setup/signed_block.h"

#include <gtest/gtest.h>

#include "setup/mirror_list.h"

namespace {

// The weights 3 and 1 on these two mirror lines give the 4 entries the mirror test below expects;
// the block fields are appended after the "*EOF*" line.
const std::string kMirrors = "3 http://a.example/q/\r\n1 http://b.example/q/\r\n*EOF*\r\n";
const std::string kDigestHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// 128 hex digits, which the parser must read as the 64 signature bytes checked below.
const std::string kSignatureHex = std::string(64, 'a') + std::string(64, '5');

// The defaults form a well-formed block; each parameter replaces one field's text, so a case can
// break a single field while keeping the fixed order size, digest, serial, expires, signature,
// each line ending in CRLF.
std::string Block(const std::string& size = "1500000", const std::string& digest = kDigestHex,
                  const std::string& serial = "7", const std::string& expires = "2027-06-30T12:34:56Z",
                  const std::string& signature = kSignatureHex) {
  return "package-size " + size + "\r\npackage-sha256 " + digest + "\r\nserial " + serial + "\r\nexpires " + expires +
         "\r\nsignature " + signature + "\r\n";
}

TEST(SignedBlockTest, ReadsEveryFieldAndWhereTheSignatureStarts) {
  const std::string list = kMirrors + Block();
  const CSignedBlockParse parse = ParseSignedBlock(list);
  ASSERT_TRUE(parse.block) << parse.strProblem;
  EXPECT_EQ(parse.block->nPackageSize, 1'500'000U);
  EXPECT_EQ(ToHex(parse.block->packageSha256.data(), 32), kDigestHex);
  EXPECT_EQ(parse.block->nSerial, 7U);
  // The expiry text from Block(), read as seconds since the Unix epoch in UTC.
  EXPECT_EQ(parse.block->tExpires, 1'814'358'896);
  EXPECT_EQ(ToHex(parse.block->signature.data(), 64), kSignatureHex);
  // The offset must fall exactly on the start of the signature line, after the mirror lines and
  // the other four fields.
  EXPECT_EQ(list.substr(parse.block->nSignedLength, 10), "signature ");
}

TEST(SignedBlockTest, AnythingButTheExactFormatIsNoBlock) {
  struct Case {
    const char* name;
    std::string list;
    bool present;
  };
  // Presence is false only where no block text follows a marker at a line's start; every other
  // case has a block that breaks one rule, such as 4294967296, one past the largest 32-bit value,
  // or a digest one hex digit short.
  const std::vector<Case> cases = {
      {"no marker", "1 http://a.example/q/\n", false},
      {"marker inside a line only", "1 http://a.example/q/\nx*EOF*\n" + Block(), false},
      {"nothing after the marker", kMirrors, false},
      {"size not a number", kMirrors + Block("15e5"), true},
      {"size with a leading zero", kMirrors + Block("01500000"), true},
      {"size over 4 GiB", kMirrors + Block("4294967296"), true},
      {"digest too short", kMirrors + Block("1", kDigestHex.substr(1)), true},
      {"digest in capitals", kMirrors + Block("1", "BA" + kDigestHex.substr(2)), true},
      {"serial negative", kMirrors + Block("1", kDigestHex, "-1"), true},
      {"expiry without zone", kMirrors + Block("1", kDigestHex, "1", "2027-06-30T12:34:56"), true},
      {"expiry on 31 February", kMirrors + Block("1", kDigestHex, "1", "2027-02-31T00:00:00Z"), true},
      {"signature short", kMirrors + Block("1", kDigestHex, "1", "2027-06-30T12:34:56Z", kSignatureHex.substr(2)), true},
      {"fields in another order", kMirrors + "serial 7\n" + Block(), true},
      {"two blanks after a name", kMirrors + "package-size  1\n", true},
      {"text after the signature", kMirrors + Block() + "extra\n", true},
      {"last line unterminated", kMirrors + Block().substr(0, Block().size() - 2), true},
      {"blank line before the block", kMirrors + "\n" + Block(), true},
  };
  // Each case must fail in all three ways at once: no block, the expected presence and a non-empty
  // problem text.
  for (const Case& c : cases) {
    const CSignedBlockParse parse = ParseSignedBlock(c.list);
    EXPECT_FALSE(parse.block) << c.name;
    EXPECT_EQ(parse.bPresent, c.present) << c.name;
    EXPECT_FALSE(parse.strProblem.empty()) << c.name;
  }
}

TEST(SignedBlockTest, TheMirrorParserSeesTheSameMirrorsWithOrWithoutTheBlock) {
  const CMirrorList plain(kMirrors);
  const CMirrorList signedList(kMirrors + Block());
  EXPECT_EQ(plain.Mirrors(), signedList.Mirrors());
  EXPECT_EQ(plain.Mirrors().size(), 4U);
}

TEST(SignedBlockTest, UtcTimesRoundTrip) {
  for (const char* text : {"1970-01-01T00:00:00Z", "2000-02-29T23:59:59Z", "2027-06-30T12:34:56Z",
                           "2100-03-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
    const auto seconds = ParseUtcTime(text);
    ASSERT_TRUE(seconds) << text;
    EXPECT_EQ(FormatUtcTime(*seconds), text);
  }
  EXPECT_EQ(ParseUtcTime("1970-01-02T00:00:00Z"), 86400);
  // In turn: before the epoch, a leap day in a non-leap year, month 13, hour 24, a space instead
  // of T, and a month without its leading zero.
  for (const char* bad : {"1969-12-31T23:59:59Z", "2001-02-29T00:00:00Z", "2027-13-01T00:00:00Z",
                          "2027-06-30T24:00:00Z", "2027-06-30 12:34:56Z", "2027-6-30T12:34:56Z"}) {
    EXPECT_FALSE(ParseUtcTime(bad)) << bad;
  }
}

}  // namespace
