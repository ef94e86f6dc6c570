// The signed block that may follow the server list's "*EOF*" line: the package's size and
// SHA-256, a serial number, an expiry time and a signature over every byte before the
// signature line. Lines after the marker are never read by the mirror parser, so lists with
// the block still load in older programs, and lists without it load as they always did.
//
//   *EOF*
//   package-size 1500000
//   package-sha256 <64 lowercase hex digits>
//   serial 7
//   expires 2027-06-30T00:00:00Z
//   signature <128 lowercase hex digits: r then s, 32 bytes each, big-endian>
//
// The marker line is the first line that is exactly "*EOF*". The five lines follow it at once,
// in this order, each a name, one blank and a value, each ended by a line feed (a carriage
// return before it is allowed); nothing may follow the signature line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto.h"

struct CSignedBlock {
  std::uint32_t nPackageSize = 0;
  platform::crypto::Digest packageSha256{};
  std::uint32_t nSerial = 0;
  std::int64_t tExpires = 0;  // UTC seconds since 1970
  platform::crypto::Signature signature{};
  std::size_t nSignedLength = 0;  // the signature covers the list's first nSignedLength bytes
};

struct CSignedBlockParse {
  std::optional<CSignedBlock> block;
  bool bPresent = false;  // something follows the marker line
  std::string strProblem;  // why there is no block, in a user's words; empty with a block
};

[[nodiscard]] CSignedBlockParse ParseSignedBlock(std::string_view strList);

// The marker line's end: the offset just after its line feed, or npos when the list has no
// line that is exactly "*EOF*".
[[nodiscard]] std::size_t EndOfMarkerLine(std::string_view strList);

// Lowercase hex, and back; nothing when `text` is not exactly 2 * size hex digits.
[[nodiscard]] std::string ToHex(const std::uint8_t* data, std::size_t size);
[[nodiscard]] bool FromHex(std::string_view text, std::uint8_t* out, std::size_t size);

// "2027-06-30T00:00:00Z" <-> UTC seconds since 1970; years 1970 to 9999.
[[nodiscard]] std::optional<std::int64_t> ParseUtcTime(std::string_view text);
[[nodiscard]] std::string FormatUtcTime(std::int64_t seconds);
