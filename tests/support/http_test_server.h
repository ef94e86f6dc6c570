// A loopback HTTP/1.1 server that misbehaves on request: each path answers with a scripted
// reply (status, headers, body, wrong lengths, resets, stalls, slow drips, redirects), and every
// request is recorded. Listens on 127.0.0.1 at a port of its own; one thread per server; the
// destructor ends every connection, held ones included, and joins the thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrel::test {

struct HttpReply {
  enum class End { KeepAlive, Close, Reset };

  int status = 200;
  std::vector<std::string> headers;  // further header lines, "Name: value"
  std::string body;
  // The Content-Length value as sent; unset: the body's size.
  std::optional<std::string> contentLength;
  bool noContentLength = false;
  bool chunked = false;  // Transfer-Encoding: chunked, sent before any Content-Length
  End end = End::KeepAlive;  // what follows the last body byte
  // A request for "Range: bytes=<n>-" with n inside the body is answered 206 with the body
  // from byte n, its Content-Length and its Content-Range (contentRange instead, when set).
  // Otherwise, and always when unset, the Range header is ignored: 200 and the whole body.
  bool servesRanges = false;
  std::optional<std::string> contentRange;
  // Held until Resume() or the server stops: before anything is sent, or after this many
  // body bytes (of the response: of the part, for a 206).
  bool holdBeforeHeaders = false;
  std::optional<std::size_t> holdAfter;
  // The connection is reset after this many body bytes (of the response, as above).
  std::optional<std::size_t> resetAfter;
  // The connection is closed after this many body bytes (of the response, as above), once
  // they are all sent: the client gets exactly these and a short body.
  std::optional<std::size_t> closeAfter;
  // Body pace; 0 = as fast as the client reads.
  std::size_t bytesPerSecond = 0;

  // 200 with Last-Modified.
  static HttpReply Ok(std::string body);
  static HttpReply Redirect(const std::string& location, int status = 302);
  static constexpr const char* kLastModified = "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT";
};

// Owns a file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  [[nodiscard]] int Get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// A loopback listener whose queue is full: connections to it are neither accepted nor
// refused, so connecting hangs until the client gives up.
class StalledListener {
 public:
  StalledListener();
  [[nodiscard]] int Port() const { return m_port; }
  // "http://127.0.0.1:<port>" + path.
  [[nodiscard]] std::string Url(std::string_view path) const;

 private:
  UniqueFd m_listen;
  std::vector<UniqueFd> m_queued;
  int m_port = 0;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: a path, or a whole URL when the server is a proxy
  std::vector<std::pair<std::string, std::string>> headers;
  int connection = 0;  // 1 for the first connection accepted, and so on

  // The first header of that name (case-insensitive).
  [[nodiscard]] std::optional<std::string> Header(std::string_view name) const;
};

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  [[nodiscard]] int Port() const { return m_port; }
  // "http://127.0.0.1:<port>" + path.
  [[nodiscard]] std::string Url(std::string_view path) const;

  // Scripts the reply to a path (without the query); unscripted paths answer 404.
  void Serve(const std::string& path, HttpReply reply);
  // Answers `path` with the requests recorded before it, for a client that cannot call
  // Requests() (another process): each one's method and target on a line, its header lines as
  // received, and a blank line. Its connection closes after it: a client that pools connections
  // across sessions (WinINet) keeps none from a test that ends with it.
  void ServeRequestLog(const std::string& path);
  // Releases every reply held now.
  void Resume();

  [[nodiscard]] std::vector<RecordedRequest> Requests() const;
  [[nodiscard]] int Connections() const;
  // Body bytes handed to the connections so far, of every response.
  [[nodiscard]] std::uint64_t BodyBytesSent() const;
  // True while some connection is held, waiting for Resume().
  [[nodiscard]] bool Holding() const;

  // A loopback port where nothing listens: connections to it are refused.
  static int RefusedPort();

  struct Connection;

 private:
  void Run();
  void Wake() const;

  int m_port = 0;
  UniqueFd m_listen;
  UniqueFd m_wakeRead;
  UniqueFd m_wakeWrite;
  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<const HttpReply>> m_replies;
  std::optional<std::string> m_logPath;
  std::vector<RecordedRequest> m_requests;
  int m_connections = 0;
  std::uint64_t m_bodyBytesSent = 0;
  int m_holding = 0;
  std::uint64_t m_resumes = 0;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace kestrel::test
