/*
 * Tests the platform HTTP client against the loopback test server. Each test scripts replies with
 * Serve, opens URLs through a Session and checks bodies, header queries, thrown Error codes and
 * the status notifications a RecordingSink collects. The HttpClient fixture clears the proxy
 * variables, then builds the server, sink and session, and registers the sink before the test body
 * runs. So every notification of a test lands in one list, which tests clear between steps.
 * Expected error numbers come from kCodes, picked per back end at compile time, and slow cases are
 * bounded with steady_clock rather than timed exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_program.h"
#include "tests/support/sandbox.h"
#include "tests/support/thread_state.h"

namespace platform::http {
namespace {

using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;
using kestrel::test::ScopedEnv;
using Codes = std::vector<std::uint32_t>;

// Lives at namespace scope for the whole test program, so every Session these tests create exists
// while it does.
const GlobalInit g_client;

// The client library's error numbers for the failures tested here: http.h leaves their domain
// to each back end. -1: any code.
struct ClientCodes {
  int refused;
  int timedOut;
  int reset;
  int redirectLoop;
  int headersTooLarge;
  int badLength;
  int cancelled;
  int unsupportedScheme;
};
#ifdef _WIN32
// WinINet's ERROR_INTERNET_* numbers.
constexpr ClientCodes kCodes{12029, 12002, 12031, -1, -1, -1, 12017, 12006};
#else
// libcurl's CURLcode numbers.
constexpr ClientCodes kCodes{7, 28, 56, 47, 23, 8, 42, 1};
#endif

// One recorded notification: context and code as passed, text only for the name, connection and
// redirect codes, and a result only for a completion whose length is exactly sizeof(AsyncResult).
struct Note {
  std::uintptr_t context;
  std::uint32_t code;
  std::string text;
  std::optional<AsyncResult> result;
};

class RecordingSink final : public StatusSink {
 public:
  // Everything needed is copied out of info into the note, so a stored note never refers to the
  // client's buffer.
  void OnStatusCallback(std::uintptr_t context, std::uint32_t code, const void* info, std::uint32_t length) override {
    Note note{context, code, {}, {}};
    const bool textual = code == status::kResolvingName || code == status::kNameResolved ||
                         code == status::kConnectingToServer || code == status::kConnectedToServer ||
                         code == status::kRedirect;
    if (textual && info && length > 0) note.text.assign(static_cast<const char*>(info), length - 1);
    if (code == status::kRequestComplete && length == sizeof(AsyncResult)) {
      note.result.emplace();
      // memcpy copies the bytes without needing info to be aligned for AsyncResult.
      std::memcpy(&*note.result, info, sizeof(AsyncResult));
    }
    notes.push_back(std::move(note));
  }
  // Codes in arrival order, so a test can compare a whole sequence at once.
  [[nodiscard]] Codes CodesSeen() const {
    Codes codes;
    for (const Note& note : notes) codes.push_back(note.code);
    return codes;
  }
  // The earliest note with that code, or nullptr if it never came; a repeated code yields only its
  // first note.
  [[nodiscard]] const Note* Find(std::uint32_t code) const {
    for (const Note& note : notes) {
      if (note.code == code) return &note;
    }
    return nullptr;
  }
  // Public so tests can clear it between steps and check only what followed.
  std::vector<Note> notes;
};

// Deterministic pseudo-random bytes from a 32-bit linear congruential state seeded with 12345, so
// two calls with the same count always agree and a body can be rebuilt for comparison.
std::string Bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps modulo 2^32; the top 8 bits become the byte.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Reads to the end into `body`; every block but the last must be full.
void ReadInto(File& file, std::string& body) {
  char block[2048];
  bool shortBlockSeen = false;
  // A read returning 0 ends the loop; each non-zero count is appended in order.
  while (const std::size_t count = file.Read(block, sizeof block)) {
    EXPECT_FALSE(shortBlockSeen) << "a short block before " << body.size() << " bytes";
    // Set after the check, so only a short block followed by more data fails: 5000 bytes read as
    // 2048, 2048, 904 passes.
    shortBlockSeen = count < sizeof block;
    body.append(block, count);
  }
}

std::string ReadAll(File& file) {
  std::string body;
  ReadInto(file, body);
  return body;
}

class HttpClient : public ::testing::Test {
 protected:
  // Every proxy variable is unset before the session is built, so requests go straight to the test
  // server unless a test sets one itself.
  HttpClient() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      m_env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
    // Registered in the constructor so even the first request's earliest notes are caught.
    m_session.EnableStatusCallback(&m_sink);
  }

  // Members are destroyed in reverse order: the session goes first, while the sink and server
  // still exist, and m_env last.
  std::vector<std::unique_ptr<ScopedEnv>> m_env;
  HttpTestServer m_server;
  RecordingSink m_sink;
  // The second argument is the context of the session's own notifications, as the session close in
  // the first test checks.
  Session m_session{"KestrelTest", 1};
};

TEST_F(HttpClient, FirstRequestReportsEveryStepAndTheNextReusesItsConnection) {
  m_server.Serve("/a", HttpReply::Ok("hello"));

  // Context 7 differs from the session's 1, so every note of this request must carry the request's
  // context.
  auto file = m_session.OpenUrl(m_server.Url("/a"), 7, kFlagTransferBinary);
  EXPECT_EQ(ReadAll(*file), "hello");
  file->Close();
  // A first request reports eleven notes, from before resolution to after completion.
  EXPECT_EQ(m_sink.CodesSeen(), (Codes{60, 10, 11, 20, 21, 30, 31, 40, 41, 100, 70}));
  for (const Note& note : m_sink.notes) EXPECT_EQ(note.context, 7u) << note.code;
  EXPECT_EQ(m_sink.Find(status::kResolvingName)->text, "127.0.0.1");
  EXPECT_EQ(m_sink.Find(status::kNameResolved)->text, "127.0.0.1");
  ASSERT_TRUE(m_sink.Find(status::kRequestComplete)->result);
  // A successful completion carries result 1 and error 0.
  EXPECT_EQ(m_sink.Find(status::kRequestComplete)->result->dwResult, 1u);
  EXPECT_EQ(m_sink.Find(status::kRequestComplete)->result->dwError, 0u);

  m_sink.notes.clear();
  // Same server and URL: the codes 10, 11, 20 and 21 are expected to be absent and the server
  // counts one connection, so the open connection was reused.
  file = m_session.OpenUrl(m_server.Url("/a"), 7, kFlagReload | kFlagNoCacheWrite | kFlagTransferBinary);
  EXPECT_EQ(ReadAll(*file), "hello");
  // Destroying the file without Close must still end its request, ending the sequence as Close
  // did.
  file.reset();
  EXPECT_EQ(m_sink.CodesSeen(), (Codes{60, 30, 31, 40, 41, 100, 70}));
  EXPECT_EQ(m_server.Connections(), 1);

  m_sink.notes.clear();
  m_session.Close();
  // Closing the session reports its own three notes, the last with the session's context 1; after
  // that, OpenUrl throws.
  EXPECT_EQ(m_sink.CodesSeen(), (Codes{50, 51, 70}));
  EXPECT_EQ(m_sink.notes.back().context, 1u);
  EXPECT_THROW(m_session.OpenUrl(m_server.Url("/a"), 1, 0), Error);
}

TEST_F(HttpClient, RefusedConnectionThrowsTheClientsMessage) {
  // The server supplies a port on which nothing accepts.
  const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/";
  try {
    m_session.OpenUrl(url, 1, 0);
    FAIL() << "opened";
  } catch (const Error& error) {
    EXPECT_EQ(error.Code(), kCodes.refused);
    EXPECT_FALSE(error.Message().empty());
    EXPECT_LE(error.Message().size(), Error::kMaxMessage);
  }
  // The sequence stops after code 20 and then completes, with no code 21.
  EXPECT_EQ(m_sink.CodesSeen(), (Codes{60, 10, 11, 20, 100, 70}));
  EXPECT_EQ(m_sink.Find(status::kRequestComplete)->result->dwResult, 0u);
  // The completion carries result 0 and the same code the thrown Error held.
  EXPECT_EQ(m_sink.Find(status::kRequestComplete)->result->dwError, static_cast<std::uint32_t>(kCodes.refused));
}

TEST_F(HttpClient, LargeBodyReadsByteIdenticalAndHeadersAnswerQueries) {
  const std::string body = Bytes(3'000'000);
  m_server.Serve("/big", HttpReply::Ok(body));

  auto file = m_session.OpenUrl(m_server.Url("/big"), 1, kFlagTransferBinary);
  // Three million fits the 32-bit length the query returns.
  EXPECT_EQ(file->QueryContentLength(), 3'000'000u);
  EXPECT_EQ(file->QueryLastModified(), "Wed, 21 Oct 2015 07:28:00 GMT");
  EXPECT_EQ(file->QueryStatusCode(), 200u);
  const auto raw = file->QueryRawHeaders();
  ASSERT_TRUE(raw);
  // Raw headers begin with the status line and end with the empty line, CRLF throughout.
  EXPECT_TRUE(raw->starts_with("HTTP/1.1 200 OK\r\n")) << *raw;
  EXPECT_TRUE(raw->ends_with("\r\n\r\n")) << *raw;
  EXPECT_NE(raw->find("Content-Length: 3000000\r\n"), std::string::npos);
  // EXPECT_TRUE on == keeps a failure from printing 3 MB of bytes.
  EXPECT_TRUE(ReadAll(*file) == body);
  // Once the body is exhausted, a zero-byte read with a null buffer returns 0.
  EXPECT_EQ(file->Read(nullptr, 0), 0u);
}

TEST_F(HttpClient, ReadingExactlyTheAnnouncedLengthKeepsTheConnectionForTheNextRequest) {
  // One byte, exactly one block, and sizes needing many blocks.
  for (const std::size_t size : {1u, 2048u, 300'000u, 3'000'000u}) {
    m_server.Serve("/body", HttpReply::Ok(Bytes(size)));
    auto file = m_session.OpenUrl(m_server.Url("/body"), 1, 0);
    std::vector<char> block(2048);
    std::size_t received = 0;
    while (received < size) received += file->Read(block.data(), std::min(block.size(), size - received));
    file->Close();
  }
  EXPECT_EQ(m_server.Connections(), 1);
  const Codes codes = m_sink.CodesSeen();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), status::kRequestComplete), 4);
}

TEST_F(HttpClient, HeaderQueriesFailWhereTheHeaderIsMissingOrUnusable) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::optional<std::uint32_t> length;
    std::optional<std::string> lastModified;
  };
  HttpReply noLength = HttpReply::Ok("abc");
  // Without Content-Length the body can only end when the connection closes, hence End::Close.
  noLength.noContentLength = true;
  noLength.end = HttpReply::End::Close;
  HttpReply over4GiB = HttpReply::Ok("abc");
  // 2^32, one past the largest value the 32-bit query can return.
  over4GiB.contentLength = "4294967296";
  HttpReply overflow = HttpReply::Ok("abc");
  overflow.contentLength = "99999999999999999999999";
  overflow.end = HttpReply::End::Close;
  HttpReply trailing = HttpReply::Ok("abc");
  trailing.contentLength = "3abc";
  HttpReply notFound;
  notFound.status = 404;
  notFound.body = "missing";
  // A length that cannot be represented or parsed leaves the length query empty while
  // Last-Modified still answers. The 404 has the 7-byte length of "missing" but no Last-Modified.
  const Case cases[] = {
      {"no length", noLength, std::nullopt, "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"over 4 GiB", over4GiB, std::nullopt, "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"overflowing", overflow, std::nullopt, "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"trailing garbage", trailing, std::nullopt, "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"404 without Last-Modified", notFound, 7u, std::nullopt},
  };
  for (const Case& c : cases) {
    m_server.Serve("/q", c.reply);
    auto file = m_session.OpenUrl(m_server.Url("/q"), 1, 0);
    EXPECT_EQ(file->QueryContentLength(), c.length) << c.name;
    EXPECT_EQ(file->QueryLastModified(), c.lastModified) << c.name;
    // The status query answers in every case.
    EXPECT_EQ(file->QueryStatusCode(), static_cast<std::uint32_t>(c.reply.status)) << c.name;
  }
}

TEST_F(HttpClient, FaultsEndInAResultOrAnErrorWithinTheTimeOut) {
  enum class Outcome { Body, ReadError, OpenError };
  struct Case {
    const char* name;
    HttpReply reply;
    Outcome outcome;
    std::size_t bodySize;  // bytes read (at most, for a read error)
    int code;              // the error's code
  };
  const std::string body = Bytes(100'000);
  // Builds a reply carrying the 100,000-byte body, then applies one change to it.
  auto with = [&](auto change) {
    HttpReply reply = HttpReply::Ok(body);
    change(reply);
    return reply;
  };
  // Forty lines of about 8010 bytes each, over 320,000 bytes of headers.
  std::vector<std::string> bigHeaders(40, "X-Filler: " + std::string(8000, 'x'));
  // A short body ends with the bytes sent and no error. Chunked framing beside a length yields the
  // whole body. A slow drip must not trip the timeout, since data keeps arriving. The redirect
  // points /fault at itself.
  const Case cases[] = {
      {"short body", with([](HttpReply& r) { r.contentLength = "150000"; r.end = HttpReply::End::Close; }),
       Outcome::Body, 100'000, 0},
      // Closed after it: the unread excess would otherwise greet the next request on the connection.
      {"long body", with([](HttpReply& r) { r.contentLength = "30000"; r.end = HttpReply::End::Close; }),
       Outcome::Body, 30'000, 0},
      {"chunked beside a length", with([](HttpReply& r) { r.chunked = true; r.contentLength = "30000"; }),
       Outcome::Body, 100'000, 0},
      {"reset mid-body", with([](HttpReply& r) { r.resetAfter = 30'000; }), Outcome::ReadError, 30'000, kCodes.reset},
      {"stall before headers", with([](HttpReply& r) { r.holdBeforeHeaders = true; }), Outcome::OpenError, 0, kCodes.timedOut},
      {"stall mid-body", with([](HttpReply& r) { r.holdAfter = 10'000; }), Outcome::ReadError, 10'000, kCodes.timedOut},
      {"slow drip", with([](HttpReply& r) { r.bytesPerSecond = 400'000; }), Outcome::Body, 100'000, 0},
      {"redirect loop", HttpReply::Redirect("/fault"), Outcome::OpenError, 0, kCodes.redirectLoop},
      {"oversized header block", with([&](HttpReply& r) { r.headers = bigHeaders; }), Outcome::OpenError, 0, kCodes.headersTooLarge},
      {"oversized header line", with([](HttpReply& r) { r.headers = {"X-Long: " + std::string(200'000, 'x')}; }),
       Outcome::OpenError, 0, -1},
      {"garbage length", with([](HttpReply& r) { r.contentLength = "garbage"; }), Outcome::OpenError, 0, kCodes.badLength},
  };
  // A 300 ms receive timeout makes the stall cases fail quickly, well inside the 5-second bound
  // checked per case.
  m_session.SetReceiveTimeout(300);
  for (const Case& c : cases) {
    m_server.Serve("/fault", c.reply);
    const auto start = std::chrono::steady_clock::now();
    std::string received;
    std::optional<Error> failure;
    bool opened = false;
    try {
      auto file = m_session.OpenUrl(m_server.Url("/fault"), 1, 0);
      opened = true;
      ReadInto(*file, received);
    } catch (const Error& error) {
      failure = error;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(5)) << c.name;
    // Whatever arrived, even before a failure, must be a prefix of the body.
    EXPECT_EQ(received, body.substr(0, received.size())) << c.name;
    switch (c.outcome) {
      case Outcome::Body:
        // gtest streams the message only when the expectation fails, that is when failure holds an
        // Error.
        EXPECT_FALSE(failure) << c.name << ": " << failure->Message();
        EXPECT_EQ(received.size(), c.bodySize) << c.name;
        break;
      case Outcome::ReadError:
      case Outcome::OpenError:
        // opened tells a failure during reading from one during OpenUrl.
        EXPECT_EQ(opened, c.outcome == Outcome::ReadError) << c.name;
        ASSERT_TRUE(failure) << c.name;
        // A negative code, as in the oversized header line case, skips the comparison.
        if (c.code >= 0) {
          EXPECT_EQ(failure->Code(), c.code) << c.name << ": " << failure->Message();
        }
        EXPECT_FALSE(failure->Message().empty()) << c.name;
        // For errors, bodySize is an upper bound on what was read.
        EXPECT_LE(received.size(), c.bodySize) << c.name;
        break;
    }
  }
}

TEST_F(HttpClient, ConnectTimeOutEndsAConnectionThatIsNeverAccepted) {
  const kestrel::test::StalledListener listener;
  // The listener never accepts, so only the 300 ms connect timeout can end the attempt, with the
  // timed-out code.
  m_session.SetConnectTimeout(300);
  const auto start = std::chrono::steady_clock::now();
  try {
    m_session.OpenUrl(listener.Url("/"), 1, 0);
    ADD_FAILURE() << "opened";
  } catch (const Error& error) {
    EXPECT_EQ(error.Code(), kCodes.timedOut) << error.Message();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Cancel from another thread while the client sits in its wait on a server that has stalled:
// the wait ends at once (without the wake it lasts until libcurl's next timer, ~200 ms, or the
// one-second poll slice), and the session stays cancelled.
TEST_F(HttpClient, CancelEndsTheWaitInEveryPhase) {
  constexpr auto kBound = std::chrono::milliseconds(150);
  const kestrel::test::StalledListener listener;
  HttpReply silent = HttpReply::Ok(Bytes(100'000));
  silent.holdBeforeHeaders = true;
  m_server.Serve("/silent", silent);
  HttpReply stalled = HttpReply::Ok(Bytes(100'000));
  stalled.holdAfter = 10'000;
  m_server.Serve("/stalled", stalled);

  const struct {
    const char* phase;
    std::string url;
    // For 0, the phase begins once OpenUrl has returned, announced by the requesting thread
    // itself.
    std::uint32_t reachedWith;  // the notification that shows the phase has begun; 0: the open returned
  } cases[] = {
      {"connecting", listener.Url("/"), status::kConnectingToServer},
      {"waiting for the headers", m_server.Url("/silent"), status::kRequestSent},
      {"reading the body", m_server.Url("/stalled"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    // A fresh session per case, since a cancelled session stays cancelled.
    Session session("KestrelTest", 1);
    std::promise<void> reached;
    std::once_flag once;
    // announce may run several times (from the sink, after the open, after the attempt), while
    // setting a promise's value twice throws; call_once allows only the first.
    const auto announce = [&] { std::call_once(once, [&] { reached.set_value(); }); };
    class PhaseSink final : public StatusSink {
     public:
      explicit PhaseSink(std::function<void(std::uint32_t)> onStatus) : m_onStatus(std::move(onStatus)) {}
      void OnStatusCallback(std::uintptr_t, std::uint32_t code, const void*, std::uint32_t) override { m_onStatus(code); }

     private:
      std::function<void(std::uint32_t)> m_onStatus;
    } sink([&](std::uint32_t code) {
      // c is the current case, so only its phase's code announces.
      if (code == c.reachedWith) announce();
    });
    session.EnableStatusCallback(&sink);

    std::chrono::steady_clock::time_point cancelledAt;
    // The thread that will block in OpenUrl or Read.
    const pid_t requester = kestrel::test::CurrentThreadId();
    std::thread user([&] {
      reached.get_future().wait();
      // The cancel is issued only once the requester sleeps, so it lands during the wait rather
      // than before it. cancelledAt is taken just before Cancel.
      EXPECT_TRUE(kestrel::test::Eventually([&] { return kestrel::test::Asleep(requester); }));
      cancelledAt = std::chrono::steady_clock::now();
      session.Cancel();
    });
    std::optional<Error> error;
    try {
      const auto file = session.OpenUrl(c.url, 1, 0);
      if (c.reachedWith == 0) announce();
      std::string body;
      ReadInto(*file, body);
    } catch (const Error& failure) {
      error = failure;
    }
    // Taken before the join, so the other thread's ending is not counted.
    const auto endedAt = std::chrono::steady_clock::now();
    announce();  // lets the user's thread end when the phase was never reached
    user.join();
    ASSERT_TRUE(error) << "the request was not cancelled";
    EXPECT_EQ(error->Code(), kCodes.cancelled) << error->Message();
    EXPECT_EQ(error->Message(), "The operation was cancelled");
    // From the Cancel call to the error must stay under kBound.
    EXPECT_LT(endedAt - cancelledAt, kBound);
    // Any later open on the cancelled session throws.
    EXPECT_THROW((void)session.OpenUrl(m_server.Url("/silent"), 1, 0), Error);
  }
}

TEST_F(HttpClient, RedirectIsFollowedAndReported) {
  m_server.Serve("/old", HttpReply::Redirect("/new"));
  m_server.Serve("/new", HttpReply::Ok("moved body"));
  auto file = m_session.OpenUrl(m_server.Url("/old"), 1, 0);
  EXPECT_EQ(file->QueryStatusCode(), 200u);
  EXPECT_EQ(ReadAll(*file), "moved body");
  ASSERT_NE(m_sink.Find(status::kRedirect), nullptr);
  // The note carries the Location value as sent, not a resolved URL.
  EXPECT_EQ(m_sink.Find(status::kRedirect)->text, "/new");
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both the original request and the followed one reach the server.
  EXPECT_EQ(requests[1].target, "/new");
}

TEST_F(HttpClient, OnlyHttpAndHttpsAreFetched) {
  // A redirect to a file: URL must be refused with the same code as opening one directly.
  m_server.Serve("/to-file", HttpReply::Redirect("file:///etc/hostname"));
  for (const std::string& url : {std::string("file:///etc/hostname"), m_server.Url("/to-file")}) {
    try {
      m_session.OpenUrl(url, 1, 0);
      ADD_FAILURE() << url << " opened";
    } catch (const Error& error) {
      EXPECT_EQ(error.Code(), kCodes.unsupportedScheme) << url;
    }
  }
}

TEST_F(HttpClient, RequestsCarryTheAgentAndAskForNoCompression) {
  m_server.Serve("/a", HttpReply::Ok("x"));
  m_session.OpenUrl(m_server.Url("/a"), 1, 0);
  // A null agent falls back to ApplicationName().
  Session unnamed(nullptr, 1);
  unnamed.OpenUrl(m_server.Url("/a"), 1, 0);
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Header("User-Agent"), "KestrelTest");
  // No Accept-Encoding header is sent, so bodies come uncompressed.
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(requests[1].Header("User-Agent"), ApplicationName());
}

TEST_F(HttpClient, ARequestFromAByteAsksForTheRestAndTheAnswerSaysWhatItCarries) {
  const std::string body = "0123456789abcdefghij";
  HttpReply ranged = HttpReply::Ok(body);
  ranged.servesRanges = true;
  m_server.Serve("/ranged", ranged);
  m_server.Serve("/whole", HttpReply::Ok(body));

  // Offset 12 of a 20-byte body: the request asks for bytes=12-, and the 206 reply covers bytes 12
  // to 19, 8 bytes, "cdefghij".
  auto file = m_session.OpenUrl(m_server.Url("/ranged"), 1, kFlagTransferBinary, 12);
  EXPECT_EQ(file->QueryStatusCode(), 206u);
  EXPECT_EQ(file->QueryContentLength(), 8u);
  const auto range = file->QueryContentRange();
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, 12u);
  EXPECT_EQ(range->last, 19u);
  EXPECT_EQ(range->completeLength, 20u);
  EXPECT_EQ(ReadAll(*file), "cdefghij");
  file->Close();

  // A server that ignores Range answers 200 with the whole body and no Content-Range, so the
  // caller must check which it got.
  file = m_session.OpenUrl(m_server.Url("/whole"), 1, kFlagTransferBinary, 12);
  EXPECT_EQ(file->QueryStatusCode(), 200u);
  EXPECT_EQ(file->QueryContentRange(), std::nullopt);
  EXPECT_EQ(ReadAll(*file), body);
  file->Close();

  // Without an offset no Range header is sent, even to a server that serves ranges.
  file = m_session.OpenUrl(m_server.Url("/ranged"), 1, kFlagTransferBinary);
  EXPECT_EQ(ReadAll(*file), body);
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=12-");
  EXPECT_EQ(requests[1].Header("Range"), "bytes=12-");
  EXPECT_EQ(requests[2].Header("Range"), std::nullopt);
}

TEST_F(HttpClient, ProxyFromTheOptionOrTheEnvironmentCarriesTheRequest) {
  m_server.Serve("/file", HttpReply::Ok("via proxy"));
  const std::string proxy = "127.0.0.1:" + std::to_string(m_server.Port());
  // The reserved .invalid domain cannot resolve, so the request reaches the server only through
  // the proxy.
  const std::string url = "http://quillon.invalid/file";

  {
    const ScopedEnv bypass("no_proxy", "quillon.invalid");  // an explicit proxy bypasses nothing
    m_session.SetProxy(proxy);
    EXPECT_EQ(ReadAll(*m_session.OpenUrl(url, 1, 0)), "via proxy");
    // The resolving note names the URL's host, not the proxy's address.
    EXPECT_EQ(m_sink.Find(status::kResolvingName)->text, "quillon.invalid");
  }
  {
    const ScopedEnv system("http_proxy", ("http://" + proxy).c_str());
    Session fromEnvironment("KestrelTest", 1);
    // A session with no proxy option takes http_proxy from the environment.
    EXPECT_EQ(ReadAll(*fromEnvironment.OpenUrl(url, 1, 0)), "via proxy");
  }
  const auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Through a proxy the request target is the absolute URL.
  for (const auto& request : requests) EXPECT_EQ(request.target, url);
}

TEST_F(HttpClient, ClosingAnUnreadResponseDropsItsConnection) {
  m_server.Serve("/big", HttpReply::Ok(Bytes(2'000'000)));
  // Closing before reading the 2 MB body ends with the same three codes as the session close in
  // the first test.
  m_session.OpenUrl(m_server.Url("/big"), 1, 0)->Close();
  const Codes codes = m_sink.CodesSeen();
  EXPECT_EQ(Codes(codes.end() - 3, codes.end()), (Codes{50, 51, 70}));
  m_session.OpenUrl(m_server.Url("/big"), 1, 0);
  // The next request needs a new connection, making two.
  EXPECT_EQ(m_server.Connections(), 2);
}

TEST_F(HttpClient, FileOutlivingItsSessionFailsCleanly) {
  m_server.Serve("/big", HttpReply::Ok(Bytes(2'000'000)));
  std::unique_ptr<File> file;
  {
    Session session("KestrelTest", 1);
    // The session is destroyed here while the file it opened lives on.
    file = session.OpenUrl(m_server.Url("/big"), 1, 0);
  }
  char block[2048];
  EXPECT_THROW(file->Read(block, sizeof block), Error);
  // The length query still answers from the headers already received.
  EXPECT_EQ(file->QueryContentLength(), 2'000'000u);
}

}  // namespace
}  // namespace platform::http
