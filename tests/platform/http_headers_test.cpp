/*
 * Tests the header parsers on a full response head built by Block. ParseContentLength accepts a
 * single decimal value within 32 bits, or repeats that agree. ParseContentRange accepts only
 * "bytes first-last/length" with first ≤ last < length, or "*" as the length. FindHeader reads
 * only the header lines between the status line and the first blank line.
 */
#include "platform/http/http_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::http {
namespace {

// Adds the status line before the lines and the blank line that ends the head.
std::string Block(const std::string& lines) { return "HTTP/1.1 200 OK\r\n" + lines + "\r\n"; }

TEST(HttpHeaders, ContentLengthAcceptsOnlyOneAgreeingDecimalNumberThatFitsIn32Bits) {
  struct Case {
    std::string lines;
    std::optional<std::uint32_t> expected;
  };
  // Leading zeros are allowed: "0004294967295" is 2^32 − 1, while 4294967296 is one past it and
  // fails. A sign, trailing text, two numbers, an empty value or a missing colon all fail.
  // Repeated headers are accepted only if every repeat has the same valid value.
  const Case cases[] = {
      {"Content-Length: 5000\r\n", 5000},
      {"content-length:0\r\n", 0},
      {"CONTENT-LENGTH: \t 42 \t\r\n", 42},
      {"Content-Length: 0004294967295\r\n", 4294967295u},
      {"Content-Length: 4294967296\r\n", std::nullopt},
      {"Content-Length: 99999999999999999999999\r\n", std::nullopt},
      {"Content-Length: 12abc\r\n", std::nullopt},
      {"Content-Length: -1\r\n", std::nullopt},
      {"Content-Length: +1\r\n", std::nullopt},
      {"Content-Length: 1 2\r\n", std::nullopt},
      {"Content-Length:\r\n", std::nullopt},
      {"Content-Length: 7\r\nContent-Length: 7\r\n", 7},
      {"Content-Length: 7\r\nContent-Length: 8\r\n", std::nullopt},
      {"Content-Length: 7\r\nContent-Length: x\r\n", std::nullopt},
      {"Content-Type: text/plain\r\n", std::nullopt},
      {"X-Content-Length: 9\r\n", std::nullopt},
      {"Content-Length 9\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseContentLength(Block(c.lines)), c.expected) << c.lines;
  }
}

TEST(HttpHeaders, ContentRangeIsReadOnlyAsAWellFormedByteRangeInsideItsBody) {
  struct Case {
    std::string lines;
    std::optional<ContentRange> expected;
  };
  // A complete length of "*" gives an unknown length. "4294967296" overflows 32 bits even though
  // its last byte would fit. A range must have both ends and a length, and its last byte must come
  // before the complete length, so "0-20/20" fails.
  const Case cases[] = {
      {"Content-Range: bytes 600000-999999/1000000\r\n", ContentRange{600000, 999999, 1000000}},
      {"content-range:   BYTES 0-0/1 \r\n", ContentRange{0, 0, 1}},
      {"Content-Range: bytes 5-9/*\r\n", ContentRange{5, 9, std::nullopt}},
      {"Content-Range: bytes 0-4294967294/4294967295\r\n", ContentRange{0, 4294967294u, 4294967295u}},
      {"Content-Range: bytes 0-4294967295/4294967296\r\n", std::nullopt},  // past 32 bits
      {"Content-Range: bytes 10-9/20\r\n", std::nullopt},    // last before first
      {"Content-Range: bytes 0-20/20\r\n", std::nullopt},    // last outside the body
      {"Content-Range: bytes */1000\r\n", std::nullopt},     // the answer to an unsatisfiable range
      {"Content-Range: bytes 5-/10\r\n", std::nullopt},
      {"Content-Range: bytes -5/10\r\n", std::nullopt},
      {"Content-Range: bytes 5-9\r\n", std::nullopt},
      {"Content-Range: bytes 5-9/\r\n", std::nullopt},
      {"Content-Range: bytes 5-9/10x\r\n", std::nullopt},
      {"Content-Range: bytes5-9/10\r\n", std::nullopt},
      {"Content-Range: items 5-9/10\r\n", std::nullopt},
      {"Content-Range: bytes +5-9/10\r\n", std::nullopt},
      {"Content-Length: 5\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseContentRange(Block(c.lines));
    // The ASSERT ends this case before an empty optional could be dereferenced below.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.lines;
    if (!parsed) continue;
    EXPECT_EQ(parsed->first, c.expected->first) << c.lines;
    EXPECT_EQ(parsed->last, c.expected->last) << c.lines;
    EXPECT_EQ(parsed->completeLength, c.expected->completeLength) << c.lines;
  }
}

TEST(HttpHeaders, FindHeaderReadsOnlyHeaderLinesOfTheBlock) {
  // The first line is the status line, so its text after the status code is not read as a header.
  // Matching ignores case, and the blank line ends the headers.
  const std::string block =
      "HTTP/1.1 200 Last-Modified: not a header\r\n"
      "last-modified:   Wed, 21 Oct 2015 07:28:00 GMT  \r\n"
      "Last-Modified: second\r\n"
      "Empty:\r\n"
      "\r\n"
      "After: the blank line\r\n";
  // The first matching line wins over the later "second", and blanks around the value are trimmed.
  EXPECT_EQ(FindHeader(block, "Last-Modified"), "Wed, 21 Oct 2015 07:28:00 GMT");
  // A header with an empty value yields an empty string, not nullopt, so "present but empty" is
  // distinguished from "absent".
  EXPECT_EQ(FindHeader(block, "Empty"), "");
  EXPECT_EQ(FindHeader(block, "After"), std::nullopt);
  EXPECT_EQ(FindHeader(block, "HTTP/1.1 200 Last-Modified"), std::nullopt);
  // Bare line feeds end lines as well as CRLF does, and an empty block finds nothing.
  EXPECT_EQ(FindHeader("HTTP/1.0 200 OK\nA: bare line feeds\n\n", "A"), "bare line feeds");
  EXPECT_EQ(FindHeader("", "A"), std::nullopt);
}

}  // namespace
}  // namespace platform::http
