// Requests from a byte, on every HTTP back end built, against the loopback fixture server
// (tests/support/http_fixture_server_main.cpp): the Range header as the server receives it, each
// kind of answer as the caller reads it, and no cache answering in the server's stead.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "tests/support/fixture_server.h"
#include "tests/support/sandbox.h"

namespace platform::http {
namespace {

using kestrel::test::ScopedEnv;

const GlobalInit g_client;

// The fixture's body: 1 MiB of bytes that differ from their neighbours.
std::string Pattern() {
  std::string body(1 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}
const std::string kBody = Pattern();
const auto kSize = static_cast<std::uint32_t>(kBody.size());

// Appends what arrives until the body ends or the transfer fails.
void ReadInto(File& file, std::string& body) {
  char block[4096];
  try {
    while (const std::size_t count = file.Read(block, sizeof block)) body.append(block, count);
  } catch (const Error&) {
    // A body cut off may end either way.
  }
}

std::string ReadAll(File& file) {
  std::string body;
  ReadInto(file, body);
  return body;
}

// Every value of the header lines named `name` in a request's head.
std::vector<std::string> Values(std::string_view head, std::string_view name) {
  std::vector<std::string> values;
  while (!head.empty()) {
    const auto end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < colon; ++i) {
      same = same && std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) values.emplace_back(line.substr(colon + 2));
  }
  return values;
}

class ByteRange : public ::testing::Test {
 protected:
  ByteRange() {
    // libcurl would take the proxy from these, WinINet (under Wine) from its system settings.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      m_env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
  }
  void SetUp() override {
    ASSERT_FALSE(m_address.empty()) << "no fixture server: under Wine, KESTREL_TEST_HTTP names it (scripts/test)";
    ASSERT_TRUE(g_client.Ok());
  }

  // `path` under a query no earlier run has used: a client's cache (Wine's lives in its prefix,
  // from run to run) holds nothing of it but what this test fetched.
  [[nodiscard]] std::string Url(const std::string& path) const {
    return "http://" + m_address + path + "?run=" + m_run;
  }

  // The heads of the requests for this test's URLs, in the order the server received them.
  std::vector<std::string> RequestsSeen() {
    const auto log = m_session.OpenUrl("http://" + m_address + "/requests", 1,
                                       kFlagReload | kFlagNoCacheWrite | kFlagTransferBinary);
    const std::string text = ReadAll(*log);
    std::vector<std::string> heads;
    for (std::size_t start = 0; start < text.size();) {
      const auto end = text.find("\r\n\r\n", start);
      if (end == std::string::npos) break;
      std::string head = text.substr(start, end + 2 - start);
      if (head.substr(0, head.find("\r\n")).ends_with("?run=" + m_run)) heads.push_back(std::move(head));
      start = end + 4;
    }
    return heads;
  }

  // A request for the rest from `from`: one Range header, and nothing that lets the server
  // answer otherwise (a condition) or send other bytes (an encoding).
  static void ExpectAskedForTheRest(const std::string& head, std::uint32_t from) {
    EXPECT_EQ(Values(head, "Range"), std::vector<std::string>{"bytes=" + std::to_string(from) + "-"}) << head;
    for (const char* name : {"If-Range", "If-Modified-Since", "If-None-Match", "If-Unmodified-Since", "Accept-Encoding"}) {
      EXPECT_TRUE(Values(head, name).empty()) << name << " in\n" << head;
    }
  }

  std::vector<std::unique_ptr<ScopedEnv>> m_env;
  const std::string m_address = kestrel::test::FixtureServerAddress();
  const std::string m_run = [] {
    static std::atomic<int> tests{0};
    return std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
           std::to_string(++tests);
  }();
  Session m_session{nullptr, 1};
};

// One URL for all of them: an earlier part must not stand in for a later one.
TEST_F(ByteRange, RestFromAnyByteArrivesAsAPartThatSaysWhereItBelongs) {
  const std::vector<std::uint32_t> froms{12, 1, 700'000, kSize - 1, 12};
  for (const std::uint32_t from : froms) {
    const auto file = m_session.OpenUrl(Url("/ranged"), 1, kFlagTransferBinary, from);
    EXPECT_EQ(file->QueryStatusCode(), 206u) << from;
    EXPECT_EQ(file->QueryContentLength(), kSize - from) << from;
    const auto range = file->QueryContentRange();
    ASSERT_TRUE(range) << from;
    EXPECT_EQ(range->first, from);
    EXPECT_EQ(range->last, kSize - 1) << from;
    EXPECT_EQ(range->completeLength, kSize) << from;
    EXPECT_TRUE(ReadAll(*file) == kBody.substr(from)) << "not the rest from " << from;
  }
  const auto requests = RequestsSeen();
  ASSERT_EQ(requests.size(), froms.size()) << "every part must come from the server";
  for (std::size_t i = 0; i < froms.size(); ++i) ExpectAskedForTheRest(requests[i], froms[i]);
}

TEST_F(ByteRange, ServerThatIgnoresTheRangeSendsTheWholeBodyAsSuch) {
  const auto file = m_session.OpenUrl(Url("/range-ignored"), 1, kFlagTransferBinary, 12);
  EXPECT_EQ(file->QueryStatusCode(), 200u);
  EXPECT_EQ(file->QueryContentLength(), kSize);
  EXPECT_EQ(file->QueryContentRange(), std::nullopt);
  EXPECT_TRUE(ReadAll(*file) == kBody) << "the whole body, from its first byte";
  const auto requests = RequestsSeen();
  ASSERT_EQ(requests.size(), 1u);
  ExpectAskedForTheRest(requests[0], 12);
}

// The caller judges these: the client must neither fail the open nor dress them up.
TEST_F(ByteRange, OtherAnswersReachTheCallerAsTheServerSentThem) {
  struct Case {
    const char* path;
    std::uint32_t status;
    std::optional<ContentRange> range;
    std::optional<std::uint32_t> length;
    std::string body;
  };
  const Case cases[] = {
      {"/range-refused", 416, std::nullopt, 0u, ""},  // "bytes */<length>" names no part
      {"/range-misplaced", 206, ContentRange{0, kSize - 1, kSize}, kSize - 12, kBody.substr(12)},
      {"/range-failed", 500, std::nullopt, 6u, "failed"},
  };
  for (const Case& c : cases) {
    const auto file = m_session.OpenUrl(Url(c.path), 1, kFlagTransferBinary, 12);
    EXPECT_EQ(file->QueryStatusCode(), c.status) << c.path;
    const auto range = file->QueryContentRange();
    EXPECT_EQ(range.has_value(), c.range.has_value()) << c.path;
    if (range && c.range) {
      EXPECT_EQ(range->first, c.range->first) << c.path;
      EXPECT_EQ(range->last, c.range->last) << c.path;
      EXPECT_EQ(range->completeLength, c.range->completeLength) << c.path;
    }
    EXPECT_EQ(file->QueryContentLength(), c.length) << c.path;
    EXPECT_TRUE(ReadAll(*file) == c.body) << c.path;
  }
  const auto requests = RequestsSeen();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const std::string& head : requests) ExpectAskedForTheRest(head, 12);
}

TEST_F(ByteRange, RedirectedRequestAsksItsNewLocationForTheRestToo) {
  const auto file = m_session.OpenUrl(Url("/ranged-redirect"), 1, kFlagTransferBinary, 12);
  EXPECT_EQ(file->QueryStatusCode(), 206u);
  EXPECT_EQ(file->QueryContentLength(), kSize - 12);
  EXPECT_TRUE(ReadAll(*file) == kBody.substr(12));
  const auto requests = RequestsSeen();
  ASSERT_GE(requests.size(), 1u);
  ExpectAskedForTheRest(requests[0], 12);
}

// As a download does it: a body read without a range may be kept by the client's cache, and
// neither it nor a part may answer for the other.
TEST_F(ByteRange, CachedWholeBodyAndPartNeverStandInForEachOther) {
  const auto whole = m_session.OpenUrl(Url("/ranged"), 1, kFlagTransferBinary);
  EXPECT_TRUE(ReadAll(*whole) == kBody);
  whole->Close();

  const auto part = m_session.OpenUrl(Url("/ranged"), 1, kFlagTransferBinary, 12);
  EXPECT_EQ(part->QueryStatusCode(), 206u);
  EXPECT_TRUE(ReadAll(*part) == kBody.substr(12));
  part->Close();

  const auto again = m_session.OpenUrl(Url("/ranged"), 1, kFlagTransferBinary);
  EXPECT_EQ(again->QueryStatusCode(), 200u);
  EXPECT_EQ(again->QueryContentRange(), std::nullopt);
  EXPECT_TRUE(ReadAll(*again) == kBody) << "the whole body, not the part";

  const auto requests = RequestsSeen();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_TRUE(Values(requests[0], "Range").empty()) << requests[0];
  ExpectAskedForTheRest(requests[1], 12);
}

TEST_F(ByteRange, BodyCutOffPartWayIsContinuedByTheServer) {
  std::string body;
  const auto first = m_session.OpenUrl(Url("/ranged-cut"), 1, kFlagTransferBinary);
  ReadInto(*first, body);
  first->Close();
  ASSERT_GT(body.size(), 0u);
  ASSERT_LT(body.size(), kBody.size());
  ASSERT_TRUE(body == kBody.substr(0, body.size()));

  const auto from = static_cast<std::uint32_t>(body.size());
  const auto rest = m_session.OpenUrl(Url("/ranged-cut"), 1, kFlagTransferBinary, from);
  EXPECT_EQ(rest->QueryStatusCode(), 206u);
  EXPECT_EQ(rest->QueryContentLength(), kSize - from);
  ReadInto(*rest, body);
  EXPECT_TRUE(body == kBody) << "the two do not join to the body";

  const auto requests = RequestsSeen();
  ASSERT_EQ(requests.size(), 2u);
  ExpectAskedForTheRest(requests[1], from);
}

}  // namespace
}  // namespace platform::http
