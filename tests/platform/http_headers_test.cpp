#include "platform/http/http_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::http {
namespace {

std::string Block(const std::string& lines) { return "HTTP/1.1 200 OK\r\n" + lines + "\r\n"; }

TEST(HttpHeaders, ContentLengthAcceptsOnlyOneAgreeingDecimalNumberThatFitsIn32Bits) {
  struct Case {
    std::string lines;
    std::optional<std::uint32_t> expected;
  };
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

TEST(HttpHeaders, FindHeaderReadsOnlyHeaderLinesOfTheBlock) {
  const std::string block =
      "HTTP/1.1 200 Last-Modified: not a header\r\n"
      "last-modified:   Wed, 21 Oct 2015 07:28:00 GMT  \r\n"
      "Last-Modified: second\r\n"
      "Empty:\r\n"
      "\r\n"
      "After: the blank line\r\n";
  EXPECT_EQ(FindHeader(block, "Last-Modified"), "Wed, 21 Oct 2015 07:28:00 GMT");
  EXPECT_EQ(FindHeader(block, "Empty"), "");
  EXPECT_EQ(FindHeader(block, "After"), std::nullopt);
  EXPECT_EQ(FindHeader(block, "HTTP/1.1 200 Last-Modified"), std::nullopt);
  EXPECT_EQ(FindHeader("HTTP/1.0 200 OK\nA: bare line feeds\n\n", "A"), "bare line feeds");
  EXPECT_EQ(FindHeader("", "A"), std::nullopt);
}

}  // namespace
}  // namespace platform::http
