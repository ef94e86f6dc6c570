// WinINet back end against the fixture server (tests/support/http_fixture_server_main.cpp), a
// Linux process beside Wine; scripts/test starts it and passes its address in the environment.
#include "platform/win32/windows_api.h"

#include <wininet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <thread>

#include "platform/http.h"
#include "platform/threads.h"

namespace platform::http {
namespace {

// Shared by every test; each fixture SetUp fails the test when g_client.Ok() is false.
const GlobalInit g_client;

// Empty when KESTREL_TEST_HTTP is unset, which SetUp turns into a failure before any URL is built.
std::string Server() {
  const char* address = std::getenv("KESTREL_TEST_HTTP");
  return address ? address : "";
}

std::string Url(const std::string& path) { return "http://" + Server() + path; }

// One status notification as recorded: the request's context, the status code and, for codes that
// carry a name, address or URL, its text.
struct Note {
  std::uintptr_t context;
  std::uint32_t code;
  std::string text;
};

class RecordingSink final : public StatusSink {
 public:
  void OnStatusCallback(std::uintptr_t context, std::uint32_t code, const void* info, std::uint32_t length) override {
    Note note{context, code, {}};
    const bool textual = code == status::kResolvingName || code == status::kNameResolved ||
                         code == status::kConnectingToServer || code == status::kConnectedToServer ||
                         code == status::kRedirect;
    // Only the name, connection and redirect codes are copied as text, and length - 1 bytes are
    // kept, leaving out the final byte: an info of 10 bytes keeps 9 characters.
    if (textual && info && length > 0) note.text.assign(static_cast<const char*>(info), length - 1);
    notes.push_back(std::move(note));
  }
  // Returns the first note with that code, or null; the pointer stays valid only until notes grows
  // again.
  [[nodiscard]] const Note* Find(std::uint32_t code) const {
    for (const Note& note : notes) {
      if (note.code == code) return &note;
    }
    return nullptr;
  }
  std::vector<Note> notes;
};

// Reads 2048-byte blocks until Read returns 0; anything Read throws passes to the caller.
std::string ReadAll(File& file) {
  std::string body;
  char block[2048];
  while (const std::size_t count = file.Read(block, sizeof block)) body.append(block, count);
  return body;
}

// The 1 MiB body expected from /body, where byte i is (7i + i/251) & 0xFF, so byte 300 is (2100 +
// 1) & 0xFF = 53.
std::string Pattern() {
  std::string body(1 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

class WinInet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Server().empty()) << "KESTREL_TEST_HTTP is not set: run the fixture server (scripts/test does)";
    ASSERT_TRUE(g_client.Ok());
  }
  // A fresh Session for each test, so a Close or Cancel in one test does not reach the next.
  Session m_session{nullptr, 1};
};

TEST_F(WinInet, BodyHeadersAndTheRealStatusCodesOfEachStep) {
  RecordingSink sink;
  ASSERT_TRUE(m_session.EnableStatusCallback(&sink));
  // Context 7 marks this request, and every notification checked below must come back with it.
  const auto file = m_session.OpenUrl(Url("/body"), 7, kFlagTransferBinary);
  EXPECT_EQ(file->QueryStatusCode(), 200u);
  EXPECT_EQ(file->QueryContentLength(), 1u << 20);
  EXPECT_EQ(file->QueryLastModified(), "Wed, 21 Oct 2015 07:28:00 GMT");
  const auto raw = file->QueryRawHeaders();
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->rfind("HTTP/1.1 200", 0), 0u) << *raw;
  EXPECT_TRUE(raw->ends_with("\r\n\r\n")) << *raw;
  EXPECT_TRUE(ReadAll(*file) == Pattern()) << "the body must arrive byte for byte";

  for (const std::uint32_t code : {status::kConnectingToServer, status::kConnectedToServer, status::kSendingRequest,
                                   status::kRequestSent, status::kReceivingResponse, status::kResponseReceived}) {
    const Note* note = sink.Find(code);
    ASSERT_TRUE(note) << "no notification " << code;
    EXPECT_EQ(note->context, 7u) << code;
  }
  // The connecting text must contain 127.0.0.1.
  EXPECT_NE(sink.Find(status::kConnectingToServer)->text.find("127.0.0.1"), std::string::npos);
}

TEST_F(WinInet, RefusedConnectionThrowsTheClientsOwnMessage) {
  const char* port = std::getenv("KESTREL_TEST_REFUSED_PORT");
  ASSERT_TRUE(port);
  try {
    m_session.OpenUrl(std::string("http://127.0.0.1:") + port + "/", 1, kFlagTransferBinary);
    FAIL() << "a refused connection opened";
  } catch (const Error& error) {
    EXPECT_EQ(error.Code(), 12029);  // ERROR_INTERNET_CANNOT_CONNECT
    EXPECT_FALSE(error.Message().empty());
    EXPECT_LE(error.Message().size(), Error::kMaxMessage);
    // The message may not contain Internet error, the text the check attributes to wininet.dll.
    EXPECT_EQ(error.Message().find("Internet error"), std::string::npos) << "wininet.dll's text: " << error.Message();
  }
}

TEST_F(WinInet, UnusableContentLengthsAreNoLength) {
  struct Case {
    const char* path;
    std::optional<std::uint32_t> length;
  };
  // Only /empty has a usable length, 0. A missing, over-4 GiB, non-numeric or repeated length
  // gives no length, yet each response still reports 200.
  for (const Case& c : {Case{"/empty", 0u}, Case{"/no-length", std::nullopt}, Case{"/over-4gib", std::nullopt},
                        Case{"/non-numeric", std::nullopt}, Case{"/two-lengths", std::nullopt}}) {
    const auto file = m_session.OpenUrl(Url(c.path), 1, kFlagTransferBinary);
    EXPECT_EQ(file->QueryContentLength(), c.length) << c.path;
    EXPECT_EQ(file->QueryStatusCode(), 200u) << c.path;
  }
  // A 404 still opens and reports its status instead of throwing.
  const auto missing = m_session.OpenUrl(Url("/missing"), 1, kFlagTransferBinary);
  EXPECT_EQ(missing->QueryStatusCode(), 404u);
}

TEST_F(WinInet, BodyNeverRunsPastItsAnnouncedLength) {
  const auto shorter = m_session.OpenUrl(Url("/shorter"), 1, kFlagTransferBinary);
  std::string body;
  // Whether reading /shorter ends early or throws, fewer than 100 bytes may be read.
  try {
    body = ReadAll(*shorter);
  } catch (const Error&) {
    // Either way the reader sees fewer bytes than announced.
  }
  EXPECT_LT(body.size(), 100u);

  const auto longer = m_session.OpenUrl(Url("/longer"), 1, kFlagTransferBinary);
  // /longer announces 10 bytes, and exactly those 10 are read.
  EXPECT_EQ(longer->QueryContentLength(), 10u);
  EXPECT_EQ(ReadAll(*longer), std::string(10, 'l'));
}

TEST_F(WinInet, RedirectIsFollowedAndReported) {
  RecordingSink sink;
  m_session.EnableStatusCallback(&sink);
  const auto file = m_session.OpenUrl(Url("/redirect"), 1, kFlagReload | kFlagNoCacheWrite | kFlagTransferBinary);
  EXPECT_EQ(file->QueryStatusCode(), 200u);
  EXPECT_EQ(file->QueryContentLength(), 1u << 20);
  const Note* redirect = sink.Find(status::kRedirect);
  ASSERT_TRUE(redirect);
  // The redirect note's text must name /body, the target whose 1 MiB length the file reports.
  EXPECT_NE(redirect->text.find("/body"), std::string::npos) << redirect->text;
}

TEST_F(WinInet, StalledBodyFailsAfterTheReceiveTimeOut) {
  // With a 700 ms receive time-out, the stalled read must throw well inside the 10-second bound.
  m_session.SetReceiveTimeout(700);
  const auto file = m_session.OpenUrl(Url("/stall"), 1, kFlagTransferBinary);
  const auto start = std::chrono::steady_clock::now();
  std::string body;
  EXPECT_THROW(body = ReadAll(*file), Error);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(WinInet, SilentServerFailsTheOpenAfterTheReceiveTimeOut) {
  m_session.SetReceiveTimeout(700);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(m_session.OpenUrl(Url("/silent"), 1, kFlagTransferBinary), Error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A reset may overtake the bytes before it (the system drops what was not read yet), and Wine
// reports a reset mid-body as its end: either way, an error or fewer bytes than announced,
// never the whole body.
TEST_F(WinInet, ResetConnectionNeverReadsAsTheWholeBody) {
  std::string body;
  try {
    const auto file = m_session.OpenUrl(Url("/reset"), 1, kFlagTransferBinary);
    EXPECT_EQ(file->QueryContentLength(), 100000u);
    char block[4096];
    while (const std::size_t count = file->Read(block, sizeof block)) body.append(block, count);
  } catch (const Error& error) {
    EXPECT_FALSE(error.Message().empty());
  }
  // Against an announced 100000 bytes, at most 1000 may be read, whichever way the reset shows.
  EXPECT_LE(body.size(), 1000u);
}

// WinINet keeps what it downloads in the user's cache unless told not to, and a part kept there
// under the body's URL could later be handed out as the whole body. Wine writes its cache but
// never answers from it: the entry itself is what shows.
TEST_F(WinInet, APartOfABodyIsNeverKeptInTheCache) {
  // Tick count and process id make the URL new to this run, so no entry from an earlier run can
  // satisfy cached().
  const std::string url = Url("/ranged?cache=" + std::to_string(::GetTickCount64()) + "-" +
                              std::to_string(::GetCurrentProcessId()));
  const std::wstring wideUrl(url.begin(), url.end());
  const auto cached = [&wideUrl] {
    DWORD size = 0;
    // With no buffer and size 0 the call only asks for the entry's size, so both success and
    // ERROR_INSUFFICIENT_BUFFER mean an entry exists.
    const BOOL found = ::GetUrlCacheEntryInfoW(wideUrl.c_str(), nullptr, &size);
    return found || ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  };

  // The extra 12 asks for the body from byte 12, expecting status 206 and Pattern() without its
  // first 12 bytes.
  auto file = m_session.OpenUrl(url, 1, kFlagTransferBinary, 12);
  EXPECT_EQ(file->QueryStatusCode(), 206u);
  EXPECT_EQ(ReadAll(*file), Pattern().substr(12));
  file->Close();
  EXPECT_FALSE(cached()) << "a part was kept under the body's URL";

  // The whole body, fetched the same way, is the control that shows this cache lookup finds
  // entries at all.
  file = m_session.OpenUrl(url, 1, kFlagTransferBinary);
  EXPECT_EQ(ReadAll(*file).size(), Pattern().size());
  file->Close();
  EXPECT_TRUE(cached()) << "a whole body was not kept either: the cache is not where this test looks";
}

TEST_F(WinInet, OnlyHttpAndHttpsAreFetched) {
  EXPECT_THROW(m_session.OpenUrl("ftp://127.0.0.1/file", 1, kFlagTransferBinary), Error);
  EXPECT_THROW(m_session.OpenUrl("file:///C:/windows/win.ini", 1, kFlagTransferBinary), Error);
}

TEST_F(WinInet, ClosedSessionRefusesNewRequestsAndOpenFilesFailCleanly) {
  auto file = m_session.OpenUrl(Url("/body"), 1, kFlagTransferBinary);
  // After Close, the file opened earlier throws on Read and has no status code, and new opens
  // throw.
  m_session.Close();
  char block[16];
  EXPECT_THROW(file->Read(block, sizeof block), Error);
  EXPECT_FALSE(file->QueryStatusCode());
  EXPECT_THROW(m_session.OpenUrl(Url("/body"), 1, kFlagTransferBinary), Error);
}

// Sets its event at the first notification `code` once armed: the moment a call of the
// reading thread is about to wait for the server.
class SignallingSink final : public StatusSink {
 public:
  explicit SignallingSink(std::uint32_t code) : m_code(code) {}
  void OnStatusCallback(std::uintptr_t, std::uint32_t code, const void*, std::uint32_t) override {
    if (armed && code == m_code) reached.Set();
  }
  // While false, matching notifications are ignored; the blocked-read test disarms it until its
  // first read is done.
  std::atomic<bool> armed{true};
  Event reached;

 private:
  std::uint32_t m_code;
};

TEST_F(WinInet, CancelEndsABlockedOpenAtOnceAndEveryLaterRequest) {
  // kRequestSent marks the request as sent, so the cancel arrives while the open waits for the
  // silent server; after at most 20 seconds the canceller cancels regardless.
  SignallingSink sink(status::kRequestSent);
  m_session.EnableStatusCallback(&sink);
  std::thread canceller([&] {
    sink.reached.WaitFor(20'000);
    m_session.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    m_session.OpenUrl(Url("/silent"), 1, kFlagTransferBinary);
    ADD_FAILURE() << "a held response opened";
  } catch (const Error& error) {
    EXPECT_EQ(error.Code(), 12017);  // ERROR_INTERNET_OPERATION_CANCELLED
  }
  // Finishing well under 5 seconds shows the cancel, not a time-out, ended the open; afterwards
  // even /body throws.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  canceller.join();
  EXPECT_THROW(m_session.OpenUrl(Url("/body"), 1, kFlagTransferBinary), Error);
}

TEST_F(WinInet, CancelEndsABlockedReadAtOnce) {
  SignallingSink sink(status::kReceivingResponse);
  // Disarmed so that notifications during the open and the first 1000 bytes do not trigger the
  // cancel too early.
  sink.armed = false;
  m_session.EnableStatusCallback(&sink);
  const auto file = m_session.OpenUrl(Url("/stall"), 1, kFlagTransferBinary);
  char block[4096];
  ASSERT_EQ(file->Read(block, 1000), 1000u);
  sink.armed = true;
  std::thread canceller([&] {
    sink.reached.WaitFor(20'000);
    m_session.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  // This read waits on the stall until the cancel, which must end it with an Error within 5
  // seconds.
  EXPECT_THROW(file->Read(block, sizeof block), Error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  canceller.join();
}

}  // namespace
}  // namespace platform::http
