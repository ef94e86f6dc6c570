/*
 * Tests CHttpDownloader against a local HTTP test server: whole downloads into memory, continuing
 * a broken download from the bytes already held, header-only probes, the shared status session,
 * and a download run from a worker thread behind a pumping dialog. Status and progress go to
 * controls of a headless host, whose text and position histories the tests compare. The speed
 * shown depends on local-clock seconds, so ScriptedClock replaces the clock where timing matters.
 * Downloads share the globals g_bAbort, g_dBytesReceived and g_dBytesExpected, which each fixture
 * resets first.
 */
#include "net/http_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/abort_hooks.h"
#include "common/shared_state.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/window/headless/window_headless.h"
#include "tests/support/status_dialog.h"
#include "tests/support/http_test_server.h"
#include "tests/support/sandbox.h"

namespace {

using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;
using kestrel::test::kProgressId;
using kestrel::test::kStatusId;
using kestrel::test::ScopedEnv;
using Texts = std::vector<std::string>;

// Process-wide HTTP client setup, held for the whole test run.
const platform::http::GlobalInit g_client;

// The same count always gives the same bytes, so bodies can be compared and hashed across servers
// and attempts. For example, i = 1 gives 7919 >> 3 = 989, kept as its low byte.
std::string Bytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  return bytes;
}

// Local time by a script: the n-th reading (0 = the download's start, then one per status
// step) gives script(n) seconds, plus whatever was slept so far. Sleeping can trigger Cancel.
class ScriptedClock final : public platform::Clock {
 public:
  explicit ScriptedClock(std::function<std::int64_t(int reading)> script) : m_script(std::move(script)) {}
  int LocalSecondsField() override { return 0; }
  // Slept milliseconds count in whole seconds, so twenty 50 ms sleeps add exactly one second to
  // local time.
  std::int64_t LocalTimeSeconds() override { return 1'000'000 + m_script(m_readings++) + m_sleptMs / 1000; }
  std::int64_t UtcSeconds() override { return 1'000'000; }
  // Steady time moves only by sleeping and waiting, never by real time.
  std::int64_t SteadyMilliseconds() override { return m_sleptMs; }
  void Sleep(std::uint32_t milliseconds) override {
    m_sleeps.push_back(milliseconds);
    m_sleptMs += milliseconds;
    // Raises abort on the sleep whose 1-based count equals m_cancelAtSleep, as if Cancel were
    // pressed during that pause.
    if (m_cancelAtSleep && static_cast<int>(m_sleeps.size()) == *m_cancelAtSleep) g_bAbort = 1;
  }
  // A wait always spends its full timeout on this clock and reports only whether the event was
  // already set.
  bool Wait(platform::Event& event, std::uint32_t milliseconds) override {
    m_sleptMs += milliseconds;
    return event.IsSet();
  }

  std::vector<std::uint32_t> m_sleeps;
  std::optional<int> m_cancelAtSleep;

 private:
  std::function<std::int64_t(int)> m_script;
  int m_readings = 0;
  std::int64_t m_sleptMs = 0;
  // Declared last, so the override is installed after the script is ready and removed first.
  platform::ScopedClockOverride m_override{*this};
};

class Downloader : public ::testing::Test {
 protected:
  // Every proxy variable is unset for the test, so requests go straight to the local server.
  Downloader() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      m_env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    g_bAbort = 0;
    g_dBytesReceived = 0;
    g_dBytesExpected = 0;
    // Opens the status dialog, so m_status and m_progress refer to live controls.
    m_host.Open(kestrel::test::StatusDialog(), m_dialog);
  }
  ~Downloader() override { g_bAbort = 0; }

  bool Download(const std::string& path, std::string& data, int maxKBps = 0) {
    return m_downloader.DownloadToMemory(m_server.Url(path), data, nullptr, m_status, m_progress, maxKBps);
  }
  [[nodiscard]] const Texts& StatusTexts() const { return m_host.Control(kStatusId).textHistory; }
  [[nodiscard]] const std::vector<int>& Positions() const { return m_host.Control(kProgressId).progressHistory; }
  // The transfer texts alone, without the connection steps between them.
  [[nodiscard]] Texts TransferTexts() const {
    Texts transfer;
    std::copy_if(StatusTexts().begin(), StatusTexts().end(), std::back_inserter(transfer),
                 [](const std::string& text) { return text.starts_with("Read "); });
    return transfer;
  }

  std::vector<std::unique_ptr<ScopedEnv>> m_env;
  HttpTestServer m_server;
  platform::HeadlessHost m_host;
  platform::DialogHandler m_dialog;
  // Declared after m_host, so they are built on an existing host.
  platform::Window m_status{&m_host, kStatusId};
  platform::Window m_progress{&m_host, kProgressId};
  CHttpDownloader m_downloader;
};

// The first call opens the session, so the connection steps appear before the blocks. Data is read
// in 2048-byte blocks, each showing the running total, and the line is cleared at the end.
TEST_F(Downloader, FirstDownloadShowsTheConnectionStepsThenEachBlockThenAnEmptyLine) {
  const std::string body = Bytes(5000);
  m_server.Serve("/list.txt", HttpReply::Ok(body));
  std::string data;
  EXPECT_TRUE(Download("/list.txt", data));
  EXPECT_TRUE(data == body);
  EXPECT_EQ(StatusTexts(), (Texts{"Connecting to host...", "", "Resolving name for 127.0.0.1",
                                  "Resolved name for 127.0.0.1", "Connecting to socket address ",
                                  "Connected to socket address", "Sending request...", "Request sent",
                                  "Request complete, dwResult = 00000001, dwError = 00000000", "Read 2048 bytes",
                                  "Read 4096 bytes", "Read 5000 bytes", ""}));
  EXPECT_EQ(m_downloader.m_dwStatusCode, 200u);
  EXPECT_TRUE(m_downloader.m_strRawHeaders.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(m_downloader.m_dLastSpeed, 5000.0);  // within the first second: the byte count
}

// Speed is bytes over whole elapsed seconds, in units of 1024 bytes, and is shown once a second
// has passed. Under a second, or with the clock set back, it is the raw byte count and no rate is
// shown. Traced: 1048576 bytes at 3 s gives 1024 / 3 = 341.3.
TEST_F(Downloader, SpeedIsTheAverageOverWholeElapsedSeconds) {
  struct Case {
    std::size_t size;
    std::int64_t secondsAtLastBlock;
    std::string lastText;
    double speed;
  };
  const Case cases[] = {
      {1048576, 4, "Read 1048576 bytes (256.0 Kb/s)", 256.0},
      {1048576, 3, "Read 1048576 bytes (341.3 Kb/s)", 1024.0 / 3},
      {153600, 1, "Read 153600 bytes (150.0 Kb/s)", 150.0},
      {5000, 0, "Read 5000 bytes", 5000.0},
      {5000, -5, "Read 5000 bytes", 5000.0},  // the clock was set back
  };
  for (const Case& c : cases) {
    // Reading n comes after block n, so the script moves the clock only at the last block.
    const int blocks = static_cast<int>((c.size + 2047) / 2048);
    ScriptedClock clock([&](int reading) { return reading == blocks ? c.secondsAtLastBlock : 0; });
    m_server.Serve("/file", HttpReply::Ok(Bytes(c.size)));
    std::string data;
    EXPECT_TRUE(Download("/file", data)) << c.size;
    EXPECT_EQ(TransferTexts().back(), c.lastText);
    EXPECT_EQ(StatusTexts().back(), "");
    EXPECT_DOUBLE_EQ(m_downloader.m_dLastSpeed, c.speed) << c.lastText;
  }
}

// The position is received over expected in percent, cut down to a whole number, and 100 at most.
// Traced: 1999999 of 2000000 is 99.99995, shown as 99. With too little or nothing expected, the
// bar ends at 100.
TEST_F(Downloader, ProgressFollowsBytesReceivedAgainstBytesExpected) {
  struct Case {
    double expected;
    std::size_t size;
    int lastPosition;
  };
  const Case cases[] = {
      {2000000, 1999999, 99},
      {2000000, 1000000, 50},
      {5000, 5000, 100},
      {1000, 5000, 100},  // announced more than was probed
      {0, 5000, 100},     // nothing probed
  };
  for (const Case& c : cases) {
    g_dBytesExpected = c.expected;
    m_server.Serve("/file", HttpReply::Ok(Bytes(c.size)));
    const auto before = Positions().size();
    std::string data;
    EXPECT_TRUE(Download("/file", data));
    // Only this download's positions, since the host keeps the history of every case.
    const std::vector<int> positions(Positions().begin() + static_cast<std::ptrdiff_t>(before), Positions().end());
    EXPECT_EQ(positions.size(), (c.size + 2047) / 2048) << c.size;  // once per block
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions.back(), c.lastPosition) << c.expected << " " << c.size;
    EXPECT_EQ(g_dBytesReceived, static_cast<double>(c.size));
  }
  EXPECT_EQ(m_host.Control(kProgressId).progressLow, 0);
  EXPECT_EQ(m_host.Control(kProgressId).progressHigh, 100);
}

// With 5000 expected, the failed download shows 2048 and 3000 bytes as 40 and 60. The next count
// restarts from zero: 2048, 4096 and 5000 bytes give 40, 81 and 100.
TEST_F(Downloader, ADownloadAfterAFailedOneStartsItsBarFromZero) {
  HttpReply shortBody = HttpReply::Ok(Bytes(3000));
  shortBody.contentLength = "5000";
  shortBody.end = HttpReply::End::Close;
  m_server.Serve("/short", shortBody);
  m_server.Serve("/full", HttpReply::Ok(Bytes(5000)));
  g_dBytesExpected = 5000;
  std::string data;
  EXPECT_FALSE(Download("/short", data));
  EXPECT_EQ(Positions(), (std::vector<int>{40, 60}));
  EXPECT_TRUE(Download("/full", data));
  EXPECT_EQ(Positions(), (std::vector<int>{40, 60, 40, 81, 100}));
}

// At 100 KB/s, block 50 makes 102400 bytes, exactly 100.0, and passes. Block 51 makes 104448
// bytes, or 102.0, so the downloader sleeps 50 ms at a time and shows the line after each pause.
// The twentieth pause brings two whole seconds and 51.0.
TEST_F(Downloader, SpeedLimitPausesIn50MsStepsUntilTheAverageFalls) {
  // 150 KiB; after the first second the clock stands still unless the downloader sleeps.
  ScriptedClock clock([](int reading) { return reading == 0 ? 0 : 1; });
  m_server.Serve("/file", HttpReply::Ok(Bytes(153600)));
  std::string data;
  EXPECT_TRUE(Download("/file", data, 100));
  EXPECT_EQ(clock.m_sleeps, std::vector<std::uint32_t>(20, 50));
  // Block 51 brings the average to 102 KB/s: it stays until two whole seconds have passed.
  Texts expected{"Read 102400 bytes (100.0 Kb/s)"};
  expected.insert(expected.end(), 21, "Read 104448 bytes (102.0 Kb/s)");
  expected.back() = "Read 104448 bytes (51.0 Kb/s)";
  const Texts transfer = TransferTexts();
  EXPECT_EQ(Texts(transfer.begin() + 49, transfer.begin() + 71), expected);
}

// While no second has passed, the download pauses. Twenty 50 ms pauses carry the clock to one
// second, after which 5000 bytes give 5000 / 1024 = 4.9 Kb/s.
TEST_F(Downloader, SpeedLimitHoldsTheFirstSecondOnceMoreBytesThanTheLimitArrived) {
  ScriptedClock clock([](int) { return 0; });
  m_server.Serve("/file", HttpReply::Ok(Bytes(5000)));
  std::string data;
  EXPECT_TRUE(Download("/file", data, 100));
  EXPECT_EQ(clock.m_sleeps.size(), 20u);
  const Texts transfer = TransferTexts();
  EXPECT_EQ(transfer.front(), "Read 2048 bytes");
  EXPECT_EQ(transfer.back(), "Read 5000 bytes (4.9 Kb/s)");
  EXPECT_EQ(StatusTexts().back(), "");
}

// Abort is raised on the third pause of block 51's hold, so the call fails with 51 blocks of 2048,
// that is 104448 bytes, kept.
TEST_F(Downloader, CancelDuringASpeedLimitPauseEndsAtTheNextStep) {
  ScriptedClock clock([](int reading) { return reading == 0 ? 0 : 1; });
  clock.m_cancelAtSleep = 3;
  g_dBytesExpected = 153600;
  m_server.Serve("/file", HttpReply::Ok(Bytes(153600)));
  std::string data;
  EXPECT_FALSE(Download("/file", data, 100));
  EXPECT_EQ(clock.m_sleeps.size(), 3u);
  EXPECT_EQ(data.size(), 104448u);
  // The line is not cleared: only the connection's closing may follow the last transfer text.
  const Texts& texts = StatusTexts();
  const auto lastRead = std::find_if(texts.rbegin(), texts.rend(), [](const auto& t) { return t.starts_with("Read "); });
  ASSERT_NE(lastRead, texts.rend());
  EXPECT_EQ(*lastRead, "Read 104448 bytes (102.0 Kb/s)");
  EXPECT_EQ(std::count(texts.rbegin(), lastRead, ""), 0);
  EXPECT_EQ(Positions().back(), 0);  // the bar is reset
  EXPECT_EQ(m_downloader.m_dwStatusCode, 200u);
}

// Each case has its own downloader with a 300 ms receive timeout, so stalls fail fast. A failing
// case may keep any start of the body up to dataSize.
TEST_F(Downloader, FaultsEndWithTheirResultWithinTheTimeOut) {
  const std::string body = Bytes(100'000);
  auto with = [&](auto change) {
    HttpReply reply = HttpReply::Ok(body);
    change(reply);
    return reply;
  };
  enum class Line { Empty, Error, Untouched };  // the status line afterwards
  struct Case {
    const char* name;
    std::optional<HttpReply> reply;  // none: nothing listens
    bool result;
    std::size_t dataSize;  // at most, where a failure comes at a time of its own
    Line line;
    bool lastError;  // m_strLastError set
  };
  HttpReply notFound;
  notFound.status = 404;
  notFound.body = "<html>not here</html>";
  // As the cases show: a body shorter than its Content-Length fails with what arrived, and one
  // longer than a plain Content-Length succeeds with exactly that length. A 404 page counts as a
  // successful download. A length with trailing text or of 2^32 or more fails before any body is
  // kept.
  const Case cases[] = {
      {"no length", with([](HttpReply& r) { r.noContentLength = true; r.end = HttpReply::End::Close; }), false, 0,
       Line::Untouched, false},
      {"garbage length", with([](HttpReply& r) { r.contentLength = "many"; }), false, 0, Line::Error, false},
      {"trailing garbage", with([](HttpReply& r) { r.contentLength = "100000 bytes"; }), false, 0, Line::Untouched,
       false},
      {"over 4 GiB", with([](HttpReply& r) { r.contentLength = "4294967296"; }), false, 0, Line::Untouched, false},
      {"zero length", with([](HttpReply& r) { r.contentLength = "0"; r.end = HttpReply::End::Close; }), true, 0,
       Line::Empty, false},
      {"short body", with([](HttpReply& r) { r.contentLength = "150000"; r.end = HttpReply::End::Close; }), false,
       100'000, Line::Empty, false},
      {"long body", with([](HttpReply& r) { r.contentLength = "30000"; }), true, 30'000, Line::Empty, false},
      {"404 with its page", notFound, true, notFound.body.size(), Line::Empty, false},
      {"reset mid-body", with([](HttpReply& r) { r.resetAfter = 30'000; }), false, 30'000, Line::Error, true},
      {"stall before headers", with([](HttpReply& r) { r.holdBeforeHeaders = true; }), false, 0, Line::Error, false},
      {"stall mid-body", with([](HttpReply& r) { r.holdAfter = 10'000; }), false, 10'000, Line::Error, true},
      {"slow drip", with([](HttpReply& r) { r.bytesPerSecond = 400'000; }), true, 100'000, Line::Empty, false},
      {"redirect loop", HttpReply::Redirect("/fault"), false, 0, Line::Error, false},
      {"oversized headers",
       with([](HttpReply& r) { r.headers.assign(40, "X-Filler: " + std::string(8000, 'x')); }), false, 0,
       Line::Error, false},
      {"refused", std::nullopt, false, 0, Line::Error, false},
  };
  for (const Case& c : cases) {
    CHttpDownloader downloader;
    downloader.m_dwReceiveTimeout = 300;
    // A port where nothing listens, used by the case that has no reply.
    std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/fault";
    if (c.reply) {
      m_server.Serve("/fault", *c.reply);
      url = m_server.Url("/fault");
    }
    const auto start = std::chrono::steady_clock::now();
    // Seeded, so each case shows the data is replaced rather than appended to.
    std::string data = "stale";
    // Without windows, the status is kept only in the session's m_strStatus, which is read below.
    const bool result = downloader.DownloadToMemory(url, data, nullptr, {}, {}, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    if (c.result) {
      EXPECT_EQ(data.size(), c.dataSize) << c.name;
    } else {
      EXPECT_LE(data.size(), c.dataSize) << c.name;
    }
    // Whatever is kept must be the body's own start; a refused connection keeps nothing.
    const std::string expectedData = c.reply ? c.reply->body.substr(0, data.size()) : "";
    EXPECT_TRUE(data == expectedData) << c.name;
    const std::string& line = downloader.GetSession()->m_strStatus;
    switch (c.line) {
      case Line::Empty: EXPECT_EQ(line, "") << c.name; break;
      case Line::Error: EXPECT_FALSE(line.empty() || line.starts_with("Read ")) << c.name << ": " << line; break;
      case Line::Untouched: EXPECT_FALSE(line.empty() || line.starts_with("Read ")) << c.name << ": " << line; break;
    }
    // Among these cases, m_strLastError is set only when the body breaks off after it began, by
    // reset or stall, and it is then also the status line.
    EXPECT_EQ(!downloader.m_strLastError.empty(), c.lastError) << c.name;
    if (c.lastError) {
      EXPECT_EQ(line, downloader.m_strLastError) << c.name;
    }
  }
}

TEST_F(Downloader, BodyLongerThanAnnouncedIsNeverStoredAndNeverPasses) {
  // libcurl stops at Content-Length unless the body is chunked, which overrides the length.
  const std::string body = Bytes(5000);
  // Lengths around two 2048-byte blocks; in each case the download fails, the data is emptied and
  // the line is cleared.
  for (const char* length : {"3000", "4095", "4097"}) {
    HttpReply overlong = HttpReply::Ok(body);
    overlong.chunked = true;
    overlong.contentLength = length;
    m_server.Serve("/overlong", overlong);
    std::string data;
    EXPECT_FALSE(Download("/overlong", data)) << length;
    EXPECT_EQ(data, "") << length;
    EXPECT_EQ(StatusTexts().back(), "") << length;
  }
}

// The hasher is fed as blocks are stored, so its digest covers exactly the stored start of the
// body. That is all of it on success, the kept part after a reset, and the one block stored before
// an over-long chunked body was caught, even though the data is then emptied.
TEST_F(Downloader, AHasherCoversExactlyTheBytesStoredHoweverTheDownloadEnds) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::optional<std::size_t> stored;  // unset: what the data holds
  };
  const std::string body = Bytes(3'000'000);
  HttpReply cut = HttpReply::Ok(body);
  cut.resetAfter = 1'234'567;
  HttpReply overlong = HttpReply::Ok(body);
  overlong.chunked = true;
  overlong.contentLength = "4095";
  const std::vector<Case> cases = {
      {"whole, many wake-ups of the hashing thread", HttpReply::Ok(body), body.size()},
      {"less than one block", HttpReply::Ok(body.substr(0, 100)), 100},
      {"empty", HttpReply::Ok(""), 0},
      {"cut off: what a next attempt would continue from", cut, std::nullopt},
      {"longer than announced: the block stored before, though the data is emptied", overlong, 2048},
  };
  for (const Case& c : cases) {
    m_server.Serve("/hashed", c.reply);
    std::string data;
    platform::crypto::Sha256 hasher;
    (void)m_downloader.DownloadToMemory(m_server.Url("/hashed"), data, nullptr, m_status, m_progress, 0, &hasher);
    const std::size_t stored = c.stored.value_or(data.size());
    EXPECT_EQ(hasher.Finish(), platform::crypto::Sha256Of(std::string_view(body).substr(0, stored))) << c.name;
  }
}

// A signed package's body continued on a second server after the first broke off at 60 %.
class ContinuedDownload : public Downloader {
 protected:
  // kTotal also goes into g_dBytesExpected, so positions are percentages of the whole file across
  // both attempts.
  static constexpr std::uint32_t kTotal = 1'000'000;
  static constexpr std::size_t kCut = 600'000;

  ContinuedDownload() {
    g_dBytesExpected = kTotal;
    HttpReply cut = HttpReply::Ok(m_body);
    cut.resetAfter = kCut;
    m_first.Serve("/Setup_FREE.exe", cut);
  }

  // The first server's part, held as the worker holds it.
  void BreakOff() {
    EXPECT_FALSE(Continue(m_first));
    ASSERT_GT(m_data.size(), 0u);
    ASSERT_LE(m_data.size(), kCut);
    // Kept to check that the bar never falls below this position on the next attempt.
    m_heldPosition = Positions().back();
    m_positionsBefore = Positions().size();
  }
  bool Continue(const HttpTestServer& server) {
    // From empty m_data this is a plain first attempt; from held bytes it asks for the rest with a
    // Range header and extends m_data and m_hasher.
    return m_downloader.ContinueDownload(server.Url("/Setup_FREE.exe"), m_data, kTotal, m_status, m_progress, m_hasher);
  }
  [[nodiscard]] std::vector<int> PositionsSinceBreakOff() const {
    return {Positions().begin() + static_cast<std::ptrdiff_t>(m_positionsBefore), Positions().end()};
  }

  const std::string m_body = Bytes(kTotal);
  HttpTestServer m_first;
  HttpTestServer m_second;
  std::string m_data;
  platform::crypto::Sha256 m_hasher;
  int m_heldPosition = 0;
  std::size_t m_positionsBefore = 0;
};

// An answer whose Content-Range starts at the held count and names the same total is appended. An
// answer that ignores the Range is read whole from the start. A Content-Range from another byte or
// of another total is dropped, and the body is asked for again without a Range.
TEST_F(ContinuedDownload, TheRestIsJoinedOnlyWhenTheAnswerIsExactlyThatRest) {
  struct Case {
    const char* name;
    std::function<void(HttpReply&)> second;
    std::size_t requests;  // to the second server for the body
    std::size_t bodyBytesSent;  // by the second server with one request; 0: the rest
  };
  const std::size_t kWhole = kTotal;
  const std::vector<Case> cases = {
      {"serves the range", [](HttpReply& r) { r.servesRanges = true; }, 1, 0},
      {"ignores the range: read from the start", [](HttpReply&) {}, 1, kWhole},
      {"a Content-Range from another byte: asked again from the start",
       [](HttpReply& r) {
         r.servesRanges = true;
         r.contentRange = "bytes 0-399999/1000000";
       },
       2, 0},
      {"a Content-Range of another body: asked again from the start",
       [](HttpReply& r) {
         r.servesRanges = true;
         r.contentRange = "bytes " + std::to_string(kCut) + "-999999/1000001";
       },
       2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_data.clear();
    // A fresh hasher each case, since BreakOff starts again from empty data.
    m_hasher = platform::crypto::Sha256();
    BreakOff();
    const std::size_t held = m_data.size();
    const auto requestsBefore = m_second.Requests().size();
    const auto sentBefore = m_second.BodyBytesSent();
    HttpReply second = HttpReply::Ok(m_body);
    c.second(second);
    m_second.Serve("/Setup_FREE.exe", second);

    EXPECT_TRUE(Continue(m_second));
    EXPECT_TRUE(m_data == m_body);
    EXPECT_EQ(m_hasher.Finish(), platform::crypto::Sha256Of(m_body));
    const auto requests = m_second.Requests();
    ASSERT_EQ(requests.size() - requestsBefore, c.requests);
    // The first request always asks from the held count onward.
    EXPECT_EQ(requests[requestsBefore].Header("Range"), "bytes=" + std::to_string(held) + "-");
    if (c.requests == 2) {
      EXPECT_EQ(requests.back().Header("Range"), std::nullopt);
    }
    const std::uint64_t sent = m_second.BodyBytesSent() - sentBefore;
    if (c.requests == 1) {
      EXPECT_EQ(sent, c.bodyBytesSent == 0 ? kTotal - held : c.bodyBytesSent);
    } else {
      // The refused answer is dropped unread (what the socket took is counted), then the whole body.
      EXPECT_GE(sent, kTotal);
      EXPECT_LE(sent, kTotal + (kTotal - held));
    }
    const std::vector<int> positions = PositionsSinceBreakOff();
    ASSERT_FALSE(positions.empty());
    EXPECT_GE(*std::min_element(positions.begin(), positions.end()), m_heldPosition);  // never back
    EXPECT_EQ(positions.back(), 100);
  }
}

// The total shown includes the held bytes, but the speed counts only this attempt: (kTotal - held)
// / 1024 over its one second.
TEST_F(ContinuedDownload, TheStatusLineCountsTheBytesHeldAndTheSpeedThisAttemptsOwn) {
  BreakOff();
  const std::size_t held = m_data.size();
  HttpReply second = HttpReply::Ok(m_body);
  second.servesRanges = true;
  m_second.Serve("/Setup_FREE.exe", second);
  ScriptedClock clock([](int reading) { return reading == 0 ? 0 : 1; });
  EXPECT_TRUE(Continue(m_second));
  const Texts transfer = TransferTexts();
  // Counts back one text per block of the remaining bytes to find this attempt's first text.
  const std::size_t firstOfThisAttempt = transfer.size() - (kTotal - held + 2047) / 2048;
  EXPECT_TRUE(transfer[firstOfThisAttempt].starts_with("Read " + std::to_string(held + 2048) + " bytes ("))
      << transfer[firstOfThisAttempt];
  char last[64];
  std::snprintf(last, sizeof last, "Read %u bytes (%.1f Kb/s)", kTotal, static_cast<double>(kTotal - held) / 1024);
  EXPECT_EQ(transfer.back(), last);
}

// A whole body of kTotal + 1 bytes is refused by its length before reading, so the held data,
// m_dwBodyReceived and the hasher stay as they were.
TEST_F(ContinuedDownload, ABodyOfAnotherLengthIsNotReadAndTheBytesHeldStay) {
  BreakOff();
  const std::string held = m_data;
  m_second.Serve("/Setup_FREE.exe", HttpReply::Ok(Bytes(kTotal + 1)));  // ignores the range
  EXPECT_FALSE(Continue(m_second));
  EXPECT_TRUE(m_data == held);
  EXPECT_EQ(m_downloader.m_dwBodyReceived, 0u);
  EXPECT_EQ(m_hasher.Finish(), platform::crypto::Sha256Of(held));
}

// The stall mid-body hits the 300 ms receive timeout, sets m_strLastError and keeps what arrived;
// the second server is then asked for exactly the rest.
TEST_F(ContinuedDownload, AStallTimeOutMidBodyIsContinuedByTheNextServer) {
  m_downloader.m_dwReceiveTimeout = 300;
  HttpReply stalls = HttpReply::Ok(m_body);
  stalls.holdAfter = kCut;
  m_first.Serve("/Setup_FREE.exe", stalls);
  HttpReply second = HttpReply::Ok(m_body);
  second.servesRanges = true;
  m_second.Serve("/Setup_FREE.exe", second);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Continue(m_first));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(m_downloader.m_strLastError.empty());
  const std::size_t held = m_data.size();
  ASSERT_GT(held, 0u);
  EXPECT_TRUE(Continue(m_second));
  EXPECT_TRUE(m_data == m_body);
  EXPECT_EQ(m_hasher.Finish(), platform::crypto::Sha256Of(m_body));
  EXPECT_EQ(m_second.Requests().at(0).Header("Range"), "bytes=" + std::to_string(held) + "-");
  // Only the missing bytes crossed the second connection.
  EXPECT_EQ(m_second.BodyBytesSent(), kTotal - held);
}

// Each "!_" becomes "_" in one left-to-right pass, and replaced text is not scanned again: "/!!_"
// gives "/!_", and "/!__" gives "/__".
TEST_F(Downloader, PreparedUrlReplacesEveryBangUnderscore) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a!_b", "/a_b"}, {"/!!_", "/!_"}, {"/!_!_x", "/__x"}, {"/a!b_c!", "/a!b_c!"}, {"/!__", "/__"}};
  for (const auto& [path, sent] : cases) {
    std::string data;
    m_downloader.DownloadToMemory(m_server.Url(path), data, nullptr, {}, {}, 0);
    EXPECT_EQ(m_server.Requests().back().target, sent) << path;
  }
}

// With both headers present, the call succeeds whatever the status and reports status 0. With one
// header missing, it reports the real status and succeeds only on 200. A missing Last-Modified
// gives "", a missing length gives 0, and the failing 404 leaves the length as it was.
TEST_F(Downloader, ProbeReadsHeadersWithoutTheBody) {
  struct Case {
    const char* name;
    HttpReply reply;
    bool result;
    std::string lastModified;
    std::uint32_t length;
    std::uint32_t status;
  };
  auto with = [](auto change) {
    HttpReply reply = HttpReply::Ok(Bytes(2'000'000));
    change(reply);
    return reply;
  };
  const Case cases[] = {
      {"both headers", with([](HttpReply&) {}), true, "Wed, 21 Oct 2015 07:28:00 GMT", 2'000'000, 0},
      {"both headers on a 404", with([](HttpReply& r) { r.status = 404; }), true, "Wed, 21 Oct 2015 07:28:00 GMT",
       2'000'000, 0},
      {"no Last-Modified, 404", with([](HttpReply& r) { r.status = 404; r.headers.clear(); }), false, "", 77, 404},
      {"no Last-Modified, 200", with([](HttpReply& r) { r.headers.clear(); }), true, "", 2'000'000, 200},
      {"no length, 200", with([](HttpReply& r) { r.noContentLength = true; r.end = HttpReply::End::Close; }), true,
       "Wed, 21 Oct 2015 07:28:00 GMT", 0, 200},
      {"no length, 500",
       with([](HttpReply& r) { r.status = 500; r.noContentLength = true; r.end = HttpReply::End::Close; }), false,
       "Wed, 21 Oct 2015 07:28:00 GMT", 0, 500},
  };
  for (const Case& c : cases) {
    m_server.Serve("/Setup_FREE.exe", c.reply);
    std::string lastModified = "stale";
    std::uint32_t length = 77;
    std::uint32_t status = 77;
    EXPECT_EQ(m_downloader.ProbeUrl(m_server.Url("/Setup_FREE.exe"), lastModified, length, status, nullptr, {}),
              c.result)
        << c.name;
    EXPECT_EQ(lastModified, c.lastModified) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
  }
  EXPECT_EQ(m_downloader.m_strLastError, "");
  EXPECT_EQ(m_downloader.m_dwStatusCode, 0u);
}

// When the connection cannot be opened, only status is set (to 0). The message goes to the window
// and the session, not to m_strLastError, and no connection step is shown.
TEST_F(Downloader, ProbeThatCannotOpenShowsTheMessageAndKeepsTheOutputs) {
  std::string lastModified = "stale";
  std::uint32_t length = 77;
  std::uint32_t status = 77;
  const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/Setup_FREE.exe";
  EXPECT_FALSE(m_downloader.ProbeUrl(url, lastModified, length, status, nullptr, m_status));
  EXPECT_EQ(lastModified, "stale");
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(m_downloader.m_strLastError, "");
  const Texts& texts = StatusTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connecting to host..."), 0);
  EXPECT_FALSE(texts.back().empty());
  EXPECT_EQ(texts.back(), m_downloader.GetSession()->m_strStatus);
}

// The first call creates the session with agent "First" and no window; later calls reuse it and
// its agent. A window given once keeps receiving status, even for calls that pass none.
// CloseSession removes the session and shows the closing line.
TEST_F(Downloader, OneSessionServesEveryCallAndKeepsTheWindowItWasGiven) {
  m_server.Serve("/list.txt", HttpReply::Ok("*EOF*"));
  m_server.Serve("/Setup_FREE.exe", HttpReply::Ok(Bytes(5000)));
  std::string data;
  std::string lastModified;
  std::uint32_t length = 0;
  std::uint32_t status = 0;

  EXPECT_TRUE(m_downloader.DownloadToMemory(m_server.Url("/list.txt"), data, "First", {}, {}, 0));
  const CStatusSession* session = m_downloader.GetSession();
  EXPECT_TRUE(m_downloader.ProbeUrl(m_server.Url("/Setup_FREE.exe"), lastModified, length, status, "Second", {}));
  EXPECT_FALSE(session->m_strStatus.empty());  // kept by the session, shown nowhere
  EXPECT_TRUE(StatusTexts().empty());

  EXPECT_TRUE(m_downloader.DownloadToMemory(m_server.Url("/Setup_FREE.exe"), data, nullptr, m_status, m_progress, 0));
  EXPECT_EQ(StatusTexts().back(), "");
  const auto shownBefore = StatusTexts().size();
  EXPECT_TRUE(m_downloader.ProbeUrl(m_server.Url("/Setup_FREE.exe"), lastModified, length, status, nullptr, {}));
  EXPECT_GT(StatusTexts().size(), shownBefore);  // a later call without a window still shows
  EXPECT_EQ(StatusTexts().back(), session->m_strStatus);

  EXPECT_EQ(m_downloader.GetSession(), session);
  for (const auto& request : m_server.Requests()) EXPECT_EQ(request.Header("User-Agent"), "First");

  m_downloader.CloseSession();
  EXPECT_EQ(m_downloader.GetSession(), nullptr);
  EXPECT_EQ(StatusTexts().back(), "Connection to the server closed");
}

// Proxy settings made before the first call shape the session it creates: the request goes to the
// proxy with the absolute URL as its target, so the .invalid host is never resolved.
TEST_F(Downloader, SettingsApplyToTheSessionTheyCreate) {
  m_server.Serve("/file", HttpReply::Ok("via proxy"));
  m_downloader.m_bUseProxy = true;
  m_downloader.m_strProxyHost = "127.0.0.1";
  m_downloader.m_nProxyPort = m_server.Port();
  std::string data;
  EXPECT_TRUE(m_downloader.DownloadToMemory("http://quillon.invalid/file", data, nullptr, {}, {}, 0));
  EXPECT_EQ(data, "via proxy");
  EXPECT_EQ(m_server.Requests().back().target, "http://quillon.invalid/file");
}

// The setup worker's arrangement: the download runs on a worker thread while the dialog's
// thread pumps; `onTick` runs on the dialog's thread every few milliseconds.
class WorkerDialog final : public platform::DialogHandler {
 public:
  WorkerDialog(platform::HeadlessHost& host, std::function<void()> work, std::function<void()> onTick)
      : m_host(host), m_work(std::move(work)), m_onTick(std::move(onTick)) {}

  bool OnInitDialog() override {
    // Timer 1, every 2 ms, runs onTick on the dialog's thread.
    m_host.SetTimer(platform::kDialogWindow, 1, 2);
    // The worker posts kDone when the work returns; the dialog thread joins it before EndDialog,
    // so the thread has finished when RunModal returns.
    m_worker = std::thread([this] {
      m_work();
      m_host.PostMessage(kDone, 0, 0);
    });
    return true;
  }
  void OnTimer(unsigned /*timerId*/) override { m_onTick(); }
  void OnMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    if (message != kDone) return;
    m_worker.join();
    m_host.EndDialog(0);
  }

 private:
  static constexpr unsigned kDone = platform::kUserMessage + 1;
  platform::HeadlessHost& m_host;
  std::function<void()> m_work;
  std::function<void()> m_onTick;
  std::thread m_worker;
};

class WorkerDownload : public ::testing::Test {
 protected:
  WorkerDownload() {
    g_bAbort = 0;
    g_dBytesReceived = 0;
    g_dBytesExpected = 0;
  }
  ~WorkerDownload() override { g_bAbort = 0; }

  // Runs the dialog until the worker's download has returned; gives its result.
  bool Run(const std::string& path, std::string& data, std::function<void()> onTick = [] {}, int maxKBps = 0) {
    bool result = false;
    // A fresh host per run, owned by the fixture, so Control can read its state after the dialog
    // ends.
    m_host = std::make_unique<platform::HeadlessHost>();
    WorkerDialog dialog(
        *m_host,
        [&] {
          // Made on the worker, so its session closes there when the lambda ends, after the
          // download.
          CHttpDownloader downloader;
          result = downloader.DownloadToMemory(m_server.Url(path), data, nullptr, {m_host.get(), kStatusId},
                                               {m_host.get(), kProgressId}, maxKBps);
          // Compared with the moment abort was raised in the speed-limit cancel test.
          m_returned = std::chrono::steady_clock::now();
        },
        std::move(onTick));
    m_host->RunModal(kestrel::test::StatusDialog(), dialog);
    return result;
  }
  [[nodiscard]] const platform::HeadlessHost::ControlState& Control(platform::ControlId id) const {
    return m_host->Control(id);
  }

  ScopedEnv m_noProxy{"http_proxy", nullptr};
  HttpTestServer m_server;
  std::unique_ptr<platform::HeadlessHost> m_host;
  std::chrono::steady_clock::time_point m_returned;  // by the download, on the worker
};

// Status and progress sent from the worker reach the dialog's controls: one position per block,
// ending at 100.
TEST_F(WorkerDownload, StatusAndProgressReachTheDialogFromTheWorker) {
  const std::string body = Bytes(300'000);
  m_server.Serve("/Setup_FREE.exe", HttpReply::Ok(body));
  g_dBytesExpected = static_cast<double>(body.size());
  std::string data;
  EXPECT_TRUE(Run("/Setup_FREE.exe", data));
  EXPECT_TRUE(data == body);
  EXPECT_EQ(Control(kProgressId).progressHistory.size(), (body.size() + 2047) / 2048);
  EXPECT_EQ(Control(kProgressId).progressPos, 100);
  EXPECT_EQ(Control(kStatusId).textHistory.front(), "Connecting to host...");
  EXPECT_EQ(Control(kStatusId).text, "Connection to the server closed");  // the session closed last
}

// The server holds after 100000 bytes; the tick raises abort and resumes it, so the blocked read
// returns and the download stops. 100352 is 49 blocks of 2048, which end past the held offset.
TEST_F(WorkerDownload, CancelMidDownloadEndsAfterTheNextBlock) {
  const std::string body = Bytes(300'000);
  HttpReply reply = HttpReply::Ok(body);
  reply.holdAfter = 100'000;
  m_server.Serve("/Setup_FREE.exe", reply);
  g_dBytesExpected = static_cast<double>(body.size());
  std::string data;
  const bool result = Run("/Setup_FREE.exe", data, [&] {
    if (g_bAbort == 0 && m_server.Holding()) {
      g_bAbort = 1;  // what Cancel does
      m_server.Resume();
    }
  });
  EXPECT_FALSE(result);
  EXPECT_GT(data.size(), 0u);
  EXPECT_LE(data.size(), 100'352u);  // the block that straddles the held position
  EXPECT_TRUE(data == body.substr(0, data.size()));
  EXPECT_EQ(Control(kProgressId).progressHistory.back(), 0);
  EXPECT_EQ(Control(kProgressId).progressPos, 0);
}

TEST_F(WorkerDownload, CancelWhileTheSpeedLimitHoldsTheReadingBackEndsAtOnce) {
  m_server.Serve("/Setup_FREE.exe", HttpReply::Ok(Bytes(300'000)));
  g_dBytesExpected = 300'000;
  std::string data;
  std::chrono::steady_clock::time_point cancelled;
  // 1 KB/s: the first block already holds the reading back, for good.
  const bool result = Run(
      "/Setup_FREE.exe", data,
      [&] {
        if (g_bAbort == 0 && Control(kStatusId).text.starts_with("Read ")) {
          cancelled = std::chrono::steady_clock::now();
          RaiseAbort();
        }
      },
      1);
  EXPECT_FALSE(result);
  EXPECT_EQ(data.size(), 2048u);
  // RaiseAbort ends the limit's wait well before the limit would, leaving only the first block.
  EXPECT_LT(m_returned - cancelled, std::chrono::milliseconds(150));
}

}  // namespace
