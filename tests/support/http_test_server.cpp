#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace kestrel::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A buffered request longer than this with no blank line yet ends the connection instead of
// growing the buffer further.
constexpr std::size_t kMaxRequestHead = 1 << 20;
// Body bytes queued at a time, so that a large body streams at the client's pace.
constexpr std::size_t kPiece = std::size_t{64} * 1024;
// How often a paced body is topped up.
constexpr int kPaceTickMs = 10;

// Header names compare case-insensitively. The unsigned char cast keeps tolower defined for bytes
// above 127.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Any status outside this table still gets a reason phrase, so the status line keeps its three
// parts.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// `from`: the first byte of a 206's part; 0 for a whole body.
std::string HeaderText(const HttpReply& reply, std::size_t from) {
  // A nonzero part start forces 206, whatever the scripted status.
  const int status = from > 0 ? 206 : reply.status;
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  if (reply.chunked) text += "Transfer-Encoding: chunked\r\n";
  if (!reply.noContentLength) {
    // Example: a 1 MiB body asked from byte 1000 sends Content-Length 1047576. A scripted
    // contentLength replaces it verbatim, whatever the body's size.
    text += "Content-Length: " + reply.contentLength.value_or(std::to_string(reply.body.size() - from)) + "\r\n";
  }
  if (from > 0) {
    const std::string size = std::to_string(reply.body.size());
    // Example: a part from byte 1000 of 1048576 bytes gives "bytes 1000-1048575/1048576".
    text += "Content-Range: " +
            reply.contentRange.value_or("bytes " + std::to_string(from) + "-" +
                                        std::to_string(reply.body.size() - 1) + "/" + size) +
            "\r\n";
  }
  for (const std::string& header : reply.headers) text += header + "\r\n";
  // Only Close is announced. Reset and KeepAlive send no Connection header.
  if (reply.end == HttpReply::End::Close) text += "Connection: close\r\n";
  return text + "\r\n";
}

// The path of a request target, without a proxy request's scheme and authority or a query.
std::string PathOf(std::string_view target) {
  if (const auto scheme = target.find("://"); scheme != std::string_view::npos) {
    const auto path = target.find('/', scheme + 3);
    target = path == std::string_view::npos ? "/" : target.substr(path);
  }
  return std::string(target.substr(0, target.find('?')));
}

// Returns nullopt only when the request line lacks two spaces. Header lines without a colon are
// skipped, and leading spaces of a value are dropped while trailing ones are kept.
std::optional<RecordedRequest> ParseRequest(std::string_view head) {
  RecordedRequest request;
  const auto lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  const auto space1 = line.find(' ');
  const auto space2 = line.find(' ', space1 + 1);
  if (space1 == std::string_view::npos || space2 == std::string_view::npos) return std::nullopt;
  request.method = line.substr(0, space1);
  request.target = line.substr(space1 + 1, space2 - space1 - 1);
  // A head with no CRLF is a request line alone and carries no headers.
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = header.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(value));
  }
  return request;
}

// Where a 206 answer to `request` starts in `reply`'s body; 0 for a whole body.
std::size_t PartFrom(const HttpReply& reply, const RecordedRequest& request) {
  const auto range = request.Header("Range");
  constexpr std::string_view kUnit = "bytes=";
  // Only the open-ended form "bytes=<n>-" is honoured. A closed range such as "bytes=0-99", or a
  // list, ends in '9' or holds a non-digit, and gets the whole body.
  if (!reply.servesRanges || !range || !range->starts_with(kUnit) || !range->ends_with('-')) return 0;
  std::size_t from = 0;
  // These are the digits between the unit and the final dash. An empty n, as in "bytes=-", leaves
  // from at 0: the whole body.
  for (const char c : std::string_view(*range).substr(kUnit.size(), range->size() - kUnit.size() - 1)) {
    if (c < '0' || c > '9') return 0;
    from = from * 10 + static_cast<std::size_t>(c - '0');
    // This is checked at every digit, so a long number returns 0 before from can overflow. A start
    // at or past the end also gets the whole body rather than a 416, and a start of 0 is answered
    // as a whole body too, not a 206.
    if (from >= reply.body.size()) return 0;
  }
  return from;
}

// Builds the log from the requests recorded so far. Run() records the log request itself only
// after building this reply, so it does not appear in its own log.
HttpReply RequestLog(const std::vector<RecordedRequest>& requests) {
  HttpReply reply;
  reply.end = HttpReply::End::Close;
  for (const RecordedRequest& request : requests) {
    reply.body += request.method + " " + request.target + "\r\n";
    for (const auto& [name, value] : request.headers) reply.body += name + ": " + value + "\r\n";
    reply.body += "\r\n";
  }
  return reply;
}

// Linger on with a zero timeout makes the later close send RST instead of FIN. That close happens
// when Run() erases the dead Connection and its UniqueFd is destroyed.
void ResetConnection(int fd) {
  const linger abortive{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (m_fd >= 0) close(m_fd);
}

// The self-check keeps a self-move from closing the descriptor it would then keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

HttpReply HttpReply::Ok(std::string body) {
  HttpReply reply;
  reply.body = std::move(body);
  reply.headers.emplace_back(kLastModified);
  return reply;
}

HttpReply HttpReply::Redirect(const std::string& location, int status) {
  HttpReply reply;
  reply.status = status;
  reply.headers.push_back("Location: " + location);
  return reply;
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return std::nullopt;
}

// Per-socket state, touched only by the server thread. `in` collects received bytes until a head
// is complete, and `out` from `outPos` holds bytes the socket has not yet taken. The fields from
// `reply` down track the one response in progress, and Run() resets them for each request.
struct HttpTestServer::Connection {
  UniqueFd fd;
  int id = 0;
  std::string in;
  std::string out;
  std::size_t outPos = 0;
  bool dead = false;

  std::shared_ptr<const HttpReply> reply;  // the reply in progress
  bool headOnly = false;
  std::size_t partFrom = 0;  // of a 206
  bool headersQueued = false;
  bool lastChunkQueued = false;
  std::size_t bodyQueued = 0;
  // This is m_resumes at the moment this reply began: any later Resume() releases its holds.
  std::uint64_t resumesAtStart = 0;
  SteadyClock::time_point bodyStart;

  [[nodiscard]] bool OutPending() const { return outPos < out.size(); }

  // Sends until the socket would block. Any error other than EINTR or would-block marks the
  // connection dead, and MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of SIGPIPE.
  // Only a fully sent buffer is cleared, so outPos stays an offset into `out`.
  void Flush() {
    while (OutPending()) {
      const ssize_t sent = send(fd.Get(), out.data() + outPos, out.size() - outPos, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) dead = true;
        return;
      }
      outPos += static_cast<std::size_t>(sent);
    }
    out.clear();
    outPos = 0;
  }

  // Keep-alive only drops the reply, so Run() parses the next request already waiting in `in`.
  // Close and Reset mark the connection dead, and Run() then erases it, closing the socket.
  void Finish(HttpReply::End end) {
    if (end == HttpReply::End::KeepAlive) {
      reply.reset();
      return;
    }
    if (end == HttpReply::End::Reset) ResetConnection(fd.Get());
    dead = true;
  }

  // Queues and sends what the reply allows now. Sets `holding` when it waits for Resume(),
  // and lowers `timeoutMs` when it waits for the pace.
  void Advance(std::uint64_t resumes, bool& holding, int& timeoutMs) {
    const HttpReply& r = *reply;
    // `resumes` is the counter read at the top of Run()'s pass. A hold is released once it has
    // passed the value recorded at this reply's start.
    const bool released = resumes > resumesAtStart;
    if (r.holdBeforeHeaders && !released) {
      holding = true;
      return;
    }
    if (!headersQueued) {
      out += HeaderText(r, partFrom);
      headersQueued = true;
      bodyStart = SteadyClock::now();
    }
    // A HEAD reply sends headers only, still carrying the Content-Length a GET would get.
    const std::size_t bodySize = headOnly ? 0 : r.body.size() - partFrom;
    std::size_t limit = bodySize;
    // The lowest of the hold, reset and close points caps what is queued. Example: resetAfter 1000
    // on a 100000-byte body queues 1000 bytes and then resets.
    if (r.holdAfter && !released) limit = std::min(limit, *r.holdAfter);
    if (r.resetAfter) limit = std::min(limit, *r.resetAfter);
    if (r.closeAfter) limit = std::min(limit, *r.closeAfter);
    if (r.bytesPerSecond) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - bodyStart);
      // Example: 8000 bytes per second, 250 ms after the headers were queued, allows 2000 bytes.
      // The shortened timeout makes poll return within 10 ms so the next pass can top it up.
      const auto paced = static_cast<std::size_t>(r.bytesPerSecond * static_cast<std::uint64_t>(elapsed.count()) / 1000);
      if (paced < limit) {
        limit = paced;
        timeoutMs = timeoutMs < 0 ? kPaceTickMs : std::min(timeoutMs, kPaceTickMs);
      }
    }
    // Earlier leftovers go first, and a new piece is appended only once `out` is empty. So at most
    // one piece waits in user space, and a slow reader slows the queueing.
    Flush();
    while (!dead && !OutPending() && bodyQueued < limit) {
      const std::size_t piece = std::min(limit - bodyQueued, kPiece);
      if (r.chunked) {
        char size[32];
        // The chunk size is written in hex, so a 64 KiB piece is announced as "10000".
        std::snprintf(size, sizeof size, "%zx\r\n", piece);
        out += size;
      }
      out.append(r.body, partFrom + bodyQueued, piece);
      if (r.chunked) out += "\r\n";
      bodyQueued += piece;
      Flush();
    }
    // When the socket is full, POLLOUT flushes the rest and a later pass carries on from here; a
    // dead connection is erased by Run().
    if (dead || OutPending()) return;
    // The cut applies only when body remains past it. A body no longer than resetAfter or
    // closeAfter is sent whole and ends as `end` says.
    if (r.resetAfter && bodyQueued == *r.resetAfter && bodyQueued < bodySize) {
      Finish(HttpReply::End::Reset);
      return;
    }
    if (r.closeAfter && bodyQueued == *r.closeAfter && bodyQueued < bodySize) {
      Finish(HttpReply::End::Close);
      return;
    }
    // Body remains but the limit stopped it, by a hold or by the pace. Only a stop exactly at an
    // unreleased holdAfter counts as holding; pacing already lowered the timeout.
    if (bodyQueued < bodySize) {
      holding = holding || (r.holdAfter && !released && bodyQueued == *r.holdAfter);
      return;
    }
    // The closing zero-size chunk is queued once. If it does not all go out, a later pass flushes
    // it and only then reaches Finish.
    if (r.chunked && !headOnly && !lastChunkQueued) {
      lastChunkQueued = true;
      out += "0\r\n\r\n";
      Flush();
      if (OutPending()) return;
    }
    Finish(r.end);
  }
};

HttpTestServer::HttpTestServer() {
  m_listen = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int on = 1;
  setsockopt(m_listen.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the zeroed address lets the kernel choose a free port, and getsockname reads the
  // chosen one back into `address`.
  if (!m_listen || bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listen.Get(), 64) != 0 ||
      getsockname(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the test server cannot listen on 127.0.0.1");
  }
  m_port = ntohs(address.sin_port);
  int wake[2];
  // The pipe is non-blocking, so Wake() never blocks when the pipe is full and Run() can drain it
  // until read fails.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("the test server has no wake-up pipe");
  m_wakeRead = UniqueFd(wake[0]);
  m_wakeWrite = UniqueFd(wake[1]);
  // The thread starts last, once every member Run() reads has been set.
  m_thread = std::thread([this] { Run(); });
}

// m_stop is set under the mutex before the wake, so Run() sees it at the top of its next pass.
// Run()'s local vector of connections, held ones included, is destroyed as it returns.
HttpTestServer::~HttpTestServer() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  Wake();
  m_thread.join();
}

std::string HttpTestServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void HttpTestServer::Serve(const std::string& path, HttpReply reply) {
  const std::lock_guard lock(m_mutex);
  // Replacing a path's script does not affect connections already answering it: they keep the old
  // reply through their shared pointer.
  m_replies[path] = std::make_shared<const HttpReply>(std::move(reply));
}

void HttpTestServer::ServeRequestLog(const std::string& path) {
  const std::lock_guard lock(m_mutex);
  m_logPath = path;
}

void HttpTestServer::Resume() {
  {
    const std::lock_guard lock(m_mutex);
    // Resume counts up rather than setting a flag, so each reply compares the count with its own
    // start. A reply that begins after this call is not released by it.
    ++m_resumes;
  }
  Wake();
}

std::uint64_t HttpTestServer::BodyBytesSent() const {
  const std::lock_guard lock(m_mutex);
  return m_bodyBytesSent;
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
  const std::lock_guard lock(m_mutex);
  return m_requests;
}

int HttpTestServer::Connections() const {
  const std::lock_guard lock(m_mutex);
  return m_connections;
}

bool HttpTestServer::Holding() const {
  const std::lock_guard lock(m_mutex);
  // Run() rewrites m_holding after each pass over the connections, so this reflects that pass
  // only.
  return m_holding > 0;
}

int HttpTestServer::RefusedPort() {
  const UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 makes the kernel pick a free loopback port. No listen is ever called on this
  // socket.
  if (bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no loopback port for a refused connection");
  }
  return ntohs(address.sin_port);  // bound but never listening, then closed
}

StalledListener::StalledListener() : m_listen(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Nothing ever calls accept on this socket, so a backlog of 0 fills with the first connection
  // and stays full.
  if (bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listen.Get(), 0) != 0 ||
      getsockname(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no loopback port for a stalled listener");
  }
  m_port = ntohs(address.sin_port);
  // Non-blocking: the first lands in the queue and fills it, the rest stay unanswered.
  for (int i = 0; i < 4; ++i) {
    // The sockets stay in m_queued for the listener's lifetime, so their connections stay pending.
    // The in-progress result of a non-blocking connect is expected and ignored.
    m_queued.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    [[maybe_unused]] const int inProgress =
        connect(m_queued.back().Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
}

std::string StalledListener::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void HttpTestServer::Wake() const {
  // A failed write is ignored, because a full pipe is already readable and will wake poll.
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(m_wakeWrite.Get(), &byte, 1);
}

// Each pass reads m_stop and m_resumes, advances every connection, drops the dead ones and
// publishes m_holding. It then polls with the timeout the pass chose, where -1 waits until some
// descriptor is ready.
void HttpTestServer::Run() {
  std::vector<std::unique_ptr<Connection>> connections;
  int nextId = 1;
  for (;;) {
    std::uint64_t resumes = 0;
    {
      const std::lock_guard lock(m_mutex);
      if (m_stop) return;
      resumes = m_resumes;
    }
    bool holding = false;
    int timeoutMs = -1;
    for (auto& connection : connections) {
      // At most one request is taken per pass, and a reply in progress keeps pipelined requests
      // waiting in `in` until it finishes.
      while (!connection->dead && !connection->reply) {
        const auto headEnd = connection->in.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
          // Without a complete head, the connection waits for more bytes, unless the buffer has
          // already passed kMaxRequestHead.
          connection->dead = connection->in.size() > kMaxRequestHead;
          break;
        }
        auto request = ParseRequest(std::string_view(connection->in).substr(0, headEnd));
        connection->in.erase(0, headEnd + 4);
        if (!request) {
          connection->dead = true;
          break;
        }
        request->connection = connection->id;
        // The lock covers the reply lookup, the log path, m_resumes and the request record, all of
        // which other threads read or write.
        const std::lock_guard lock(m_mutex);
        const std::string path = PathOf(request->target);
        const auto found = m_replies.find(path);
        // The log path wins over a script for the same path. While it is unset, m_logPath equals
        // no path.
        if (path == m_logPath) {
          connection->reply = std::make_shared<const HttpReply>(RequestLog(m_requests));
        } else if (found != m_replies.end()) {
          connection->reply = found->second;
        } else {
          HttpReply notFound;
          notFound.status = 404;
          notFound.body = "Not Found";
          connection->reply = std::make_shared<const HttpReply>(std::move(notFound));
        }
        connection->headOnly = request->method == "HEAD";
        connection->partFrom = PartFrom(*connection->reply, *request);
        connection->headersQueued = connection->lastChunkQueued = false;
        connection->bodyQueued = 0;
        // This takes m_resumes, not the `resumes` read at the start of the pass, so a Resume()
        // that comes before this point does not release the new reply.
        connection->resumesAtStart = m_resumes;
        m_requests.push_back(std::move(*request));
        break;
      }
      if (!connection->dead && connection->reply) {
        const std::size_t queuedBefore = connection->bodyQueued;
        connection->Advance(resumes, holding, timeoutMs);
        const std::lock_guard lock(m_mutex);
        // This counts body bytes queued into `out`, some of which may not have reached the socket
        // yet.
        m_bodyBytesSent += connection->bodyQueued - queuedBefore;
      }
      // A reply just finished while the next request already waits: serve it without polling.
      if (!connection->dead && !connection->reply && connection->in.find("\r\n\r\n") != std::string::npos) {
        timeoutMs = 0;
      }
    }
    // Erasing destroys each dead Connection and its UniqueFd, which closes the socket. A
    // connection set up for Reset closes with RST here.
    std::erase_if(connections, [](const auto& connection) { return connection->dead; });
    {
      const std::lock_guard lock(m_mutex);
      m_holding = holding ? 1 : 0;
    }

    // Index 0 is the listener and index 1 the wake pipe, so connection i sits at i + 2.
    // Connections accepted below come after this array and are first polled on the next pass.
    std::vector<pollfd> fds{{m_listen.Get(), POLLIN, 0}, {m_wakeRead.Get(), POLLIN, 0}};
    for (const auto& connection : connections) {
      // POLLOUT is asked only while bytes wait; otherwise any writable socket would make poll
      // return at once on every pass.
      const short events = static_cast<short>(POLLIN | (connection->OutPending() ? POLLOUT : 0));
      fds.push_back({connection->fd.Get(), events, 0});
    }
    // A failed poll, such as one interrupted by a signal, just starts another pass.
    if (poll(fds.data(), fds.size(), timeoutMs) < 0) continue;

    if (fds[1].revents & POLLIN) {
      char drain[64];
      // Every wake byte is drained so the pipe does not stay readable and make poll spin.
      while (read(m_wakeRead.Get(), drain, sizeof drain) > 0) {
      }
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = *connections[i];
      // POLLHUP and POLLERR also go to recv, whose 0 or error result marks the connection dead.
      if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[16 * 1024];
        const ssize_t received = recv(connection.fd.Get(), buffer, sizeof buffer, 0);
        if (received > 0) {
          connection.in.append(buffer, static_cast<std::size_t>(received));
        } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
          connection.dead = true;
        }
      }
      if (fds[i + 2].revents & POLLOUT) connection.Flush();
    }
    if (fds[0].revents & POLLIN) {
      // Accepts until accept4 fails, which on the non-blocking listener means the backlog is empty
      // for this pass.
      while (true) {
        UniqueFd accepted(accept4(m_listen.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!accepted) break;
        auto connection = std::make_unique<Connection>();
        connection->fd = std::move(accepted);
        connection->id = nextId++;
        connections.push_back(std::move(connection));
        const std::lock_guard lock(m_mutex);
        ++m_connections;
      }
    }
  }
}

}  // namespace kestrel::test
