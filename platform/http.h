// The internet client: a session that keeps its connections between requests, HTTP files
// opened through it, and the connection-status notifications of every request.
//
// Everything runs on the calling thread: opening, reading and closing drive the transfer, and
// the notifications reach the session's sink from inside those calls. A session and its files
// serve one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace platform::http {

// Request flags. We keep no cache, so a reload and no-cache-write need no further effect.
inline constexpr std::uint32_t kFlagTransferBinary = 0x00000002;
inline constexpr std::uint32_t kFlagNoCacheWrite = 0x04000000;
inline constexpr std::uint32_t kFlagReload = 0x80000000;

// Connection-status notifications and the data each carries.
namespace status {
inline constexpr std::uint32_t kResolvingName = 10;       // host name, zero-terminated text
inline constexpr std::uint32_t kNameResolved = 11;        // address, zero-terminated text
inline constexpr std::uint32_t kConnectingToServer = 20;  // address, zero-terminated text
inline constexpr std::uint32_t kConnectedToServer = 21;   // address, zero-terminated text
inline constexpr std::uint32_t kSendingRequest = 30;      // none
inline constexpr std::uint32_t kRequestSent = 31;         // std::uint32_t bytes sent
inline constexpr std::uint32_t kReceivingResponse = 40;   // none
inline constexpr std::uint32_t kResponseReceived = 41;    // std::uint32_t header bytes received
inline constexpr std::uint32_t kClosingConnection = 50;   // none
inline constexpr std::uint32_t kConnectionClosed = 51;    // none
inline constexpr std::uint32_t kHandleCreated = 60;       // none
inline constexpr std::uint32_t kHandleClosing = 70;       // none
inline constexpr std::uint32_t kRequestComplete = 100;    // AsyncResult
inline constexpr std::uint32_t kRedirect = 110;           // new location, zero-terminated text
}  // namespace status

// Data of kRequestComplete: 8 bytes.
struct AsyncResult {
  std::uint32_t dwResult;  // 1 when the request succeeded, else 0
  std::uint32_t dwError;   // the client's error number, 0 on success
};
static_assert(sizeof(AsyncResult) == 8);

// Receives the notifications of a session and of every file opened through it.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  virtual void OnStatusCallback(std::uintptr_t context, std::uint32_t status, const void* info,
                                std::uint32_t infoLength) = 0;
};

// A failure of the client, with its own message (at most kMaxMessage characters), a window text
// (see platform/locale.h) like every text the system shows.
class Error : public std::exception {
 public:
  static constexpr std::size_t kMaxMessage = 255;
  Error(std::string message, int code);
  [[nodiscard]] const char* what() const noexcept override { return m_message.c_str(); }
  [[nodiscard]] const std::string& Message() const { return m_message; }
  // The client library's own error number, in its back end's domain (each back end says which).
  [[nodiscard]] int Code() const { return m_code; }

 private:
  std::string m_message;
  int m_code;
};

// The process-wide start of the client ("sockets initialization"); lives as long as any
// session may be used.
class GlobalInit {
 public:
  GlobalInit();
  ~GlobalInit();
  GlobalInit(const GlobalInit&) = delete;
  GlobalInit& operator=(const GlobalInit&) = delete;
  [[nodiscard]] bool Ok() const { return m_ok; }

 private:
  bool m_ok;
};

// Content-Range of a partial response: the positions of its first and last byte in the whole
// body, and the whole body's length when the server names it.
struct ContentRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::optional<std::uint32_t> completeLength;
};

inline constexpr std::uint32_t kDefaultConnectTimeoutMs = 30'000;
inline constexpr std::uint32_t kDefaultReceiveTimeoutMs = 60'000;

struct SessionCore;
struct FileState;

class File {
 public:
  ~File();  // closes
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Header queries on the final response (after redirects). Nothing when the header is
  // missing; the length also when it is not a plain decimal number, disagrees with a second
  // Content-Length header, or exceeds 4294967295.
  [[nodiscard]] std::optional<std::uint32_t> QueryContentLength() const;
  [[nodiscard]] std::optional<std::string> QueryLastModified() const;
  // The response's status line and header lines as received, each ending in CR LF, and the
  // blank line that ends them.
  [[nodiscard]] std::optional<std::string> QueryRawHeaders() const;
  [[nodiscard]] std::optional<std::uint32_t> QueryStatusCode() const;
  // Nothing when the header is missing or is not "bytes <first>-<last>/<length or *>" with
  // first <= last < length, each at most 4294967295.
  [[nodiscard]] std::optional<ContentRange> QueryContentRange() const;

  // Fills `buffer` with the next `size` bytes of the body, waiting for them; fewer only at
  // its end, also when the body ends before its announced length (0 once nothing is left).
  // Throws Error when the transfer fails (reset, time-out, ...); bytes received before a
  // failure are returned first.
  std::size_t Read(void* buffer, std::size_t size);
  // Ends the request; the connection is kept for reuse when the response was read through.
  void Close();

 private:
  friend class Session;
  explicit File(std::unique_ptr<FileState> state);
  std::unique_ptr<FileState> m_state;
};

class Session {
 public:
  // `agent` nullptr: the application's name. Proxy: the system's settings, as the back end
  // reads them. Throws Error when the client cannot be opened.
  Session(const char* agent, std::uintptr_t context);
  // Closes without notifications: the sink may be gone. Call Close first to see them.
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Options for the requests opened afterwards. 0 restores the default.
  void SetReceiveTimeout(std::uint32_t milliseconds);  // no byte received for this long fails
  void SetConnectTimeout(std::uint32_t milliseconds);
  // "host:port" for every request, bypassing nothing; empty: the system's proxy again.
  void SetProxy(const std::string& hostAndPort);

  // The sink must outlive the session or be replaced; nullptr stops the notifications.
  bool EnableStatusCallback(StatusSink* sink);

  // An HTTP GET whose response headers are complete. Redirects are followed (http and https
  // only). Throws Error with the client's message when no response can be had.
  // With `fromByte` above 0 it asks only for the body from that byte to its end (a byte range,
  // always fetched from the server). The server may answer with that part (status 206 and its
  // Content-Range) or otherwise, with the whole body for one: the caller looks.
  std::unique_ptr<File> OpenUrl(const std::string& url, std::uintptr_t context, std::uint32_t flags,
                                std::uint32_t fromByte = 0);

  // Closes the connections and every file still open; later opens fail.
  void Close();

  // The one call another thread may make: ends the wait of a request being opened or read at
  // once, with Error, and fails every later open and read of this session. The session must
  // outlive the call.
  void Cancel();

 private:
  std::shared_ptr<SessionCore> m_core;
};

}  // namespace platform::http
