// The internet client on libcurl's multi interface, driven on the caller's thread: opening
// steps the transfer until the final response's headers are in, reading serves a staging
// buffer and steps the transfer only when it is empty. The write callback pauses the transfer
// once the staging buffer holds two receive buffers, so memory stays constant whatever the
// body's size. Connection-status notifications come from libcurl's resolver, socket,
// pre-request, debug and header hooks, all of which run inside our own calls.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "platform/http.h"
#include "platform/http_headers.h"
#include "platform/process.h"

namespace platform::http {
namespace {

using SteadyClock = std::chrono::steady_clock;

// libcurl's receive buffer; the staging buffer holds two before the transfer pauses.
constexpr long kReceiveBufferSize = 100 * 1024;
constexpr std::size_t kPauseAt = 2 * kReceiveBufferSize;
constexpr long kMaxRedirects = 20;
// libcurl limits single header lines; this bounds the whole block we keep.
constexpr std::size_t kMaxHeaderBlock = 256 * 1024;
// Longest wait in one poll, so that a time-out is noticed even when libcurl sets no timer.
constexpr int kMaxPollMs = 1000;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};

std::string Truncated(std::string text) {
  if (text.size() > Error::kMaxMessage) text.resize(Error::kMaxMessage);
  return text;
}

}  // namespace

struct SessionCore {
  std::string agent;
  std::uintptr_t context = 0;
  StatusSink* sink = nullptr;
  std::uint32_t connectTimeoutMs = kDefaultConnectTimeoutMs;
  std::uint32_t receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  std::string proxy;
  // Context of notifications from connections, which libcurl shares between requests.
  std::uintptr_t activeContext = 0;
  // Sockets we opened; true once connected: only those report their closing.
  std::map<curl_socket_t, bool> sockets;
  std::vector<FileState*> files;
  // Last, so that it is cleaned up first: its connections call back into the members above.
  std::unique_ptr<CURLM, MultiDeleter> multi;

  void Notify(std::uintptr_t notifyContext, std::uint32_t code, const void* info = nullptr,
              std::uint32_t length = 0) const {
    if (sink) sink->OnStatusCallback(notifyContext, code, info, length);
  }
  void NotifyText(std::uintptr_t notifyContext, std::uint32_t code, const std::string& text) const {
    Notify(notifyContext, code, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
  }
  void DrainMessages() const;
  void Close();
};

struct FileState {
  std::shared_ptr<SessionCore> core;
  std::uintptr_t context = 0;
  std::unique_ptr<CURL, EasyDeleter> easy;
  bool attached = false;  // in the multi handle
  char errorBuffer[CURL_ERROR_SIZE] = {};

  std::string pendingHeaders;  // the response being received
  std::string headers;         // the final response's
  std::uint32_t statusCode = 0;
  bool headersDone = false;

  bool done = false;
  int result = CURLE_OK;
  std::string ownError;  // a failure found by us rather than libcurl

  std::vector<char> staged;
  std::size_t readPos = 0;
  bool paused = false;
  std::int64_t bodyAnnounced = -1;  // Content-Length, when there is a usable one
  std::int64_t bodyAccepted = 0;

  bool resolving = false;  // a name lookup started; its address comes with the next socket
  std::vector<curl_socket_t> openedSockets;  // by this request, not yet connected
  bool requestSentReported = false;
  bool stallArmed = false;  // the request is out: a silent server now counts as a stall
  SteadyClock::time_point lastProgress;

  [[nodiscard]] bool HasData() const { return readPos < staged.size(); }
  [[nodiscard]] std::string ErrorMessage() const {
    if (!ownError.empty()) return ownError;
    if (errorBuffer[0] != '\0') return errorBuffer;
    return curl_easy_strerror(static_cast<CURLcode>(result));
  }
  void Fail(int code, std::string message) {
    done = true;
    result = code;
    ownError = std::move(message);
    const AsyncResult asyncResult{0, static_cast<std::uint32_t>(code)};
    core->Notify(context, status::kRequestComplete, &asyncResult, sizeof asyncResult);
  }
  void Detach();
  // Fills the emptied staging buffer; false at the end of the body or on a failure.
  bool Refill();
  // One perform, then a poll unless `ready` holds.
  template <typename Ready>
  void Step(Ready ready);
  template <typename Ready>
  void DriveUntil(Ready ready);
};

namespace {

FileState& StateOf(void* userdata) { return *static_cast<FileState*>(userdata); }

std::string HostOf(CURL* easy) {
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!effective || !url || curl_url_set(url.get(), CURLUPART_URL, effective, 0) != CURLUE_OK) return {};
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return {};
  const std::unique_ptr<char, CurlFree> owned(host);
  return host;
}

std::string AddressText(const curl_sockaddr& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &address.addr, std::min<std::size_t>(sizeof in, address.addrlen));
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  } else if (address.family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address.addr, std::min<std::size_t>(sizeof in6, address.addrlen));
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
  }
  return text;
}

int OnResolverStart(void* /*resolverState*/, void* /*reserved*/, void* userdata) {
  FileState& file = StateOf(userdata);
  file.resolving = true;
  // Through a proxy libcurl resolves the proxy; the name being looked up for is the URL's.
  file.core->NotifyText(file.context, status::kResolvingName, HostOf(file.easy.get()));
  return 0;
}

curl_socket_t OnOpenSocket(void* userdata, curlsocktype purpose, curl_sockaddr* address) {
  FileState& file = StateOf(userdata);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  const std::string text = AddressText(*address);
  if (file.resolving) {
    file.resolving = false;
    file.core->NotifyText(file.context, status::kNameResolved, text);
  }
  file.core->NotifyText(file.context, status::kConnectingToServer, text);
  const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  file.core->sockets[fd] = false;
  file.openedSockets.push_back(fd);
  return fd;
}

int OnCloseSocket(void* userdata, curl_socket_t fd) {
  // Stored per connection by libcurl, so it points at the session, which outlives them all.
  SessionCore& core = *static_cast<SessionCore*>(userdata);
  const auto found = core.sockets.find(fd);
  const bool connected = found != core.sockets.end() && found->second;
  if (found != core.sockets.end()) core.sockets.erase(found);
  if (connected) core.Notify(core.activeContext, status::kClosingConnection);
  const int result = close(fd);
  if (connected) core.Notify(core.activeContext, status::kConnectionClosed);
  return result;
}

int OnPreRequest(void* userdata, char* primaryIp, char* /*localIp*/, int /*primaryPort*/, int /*localPort*/) {
  FileState& file = StateOf(userdata);
  if (!file.openedSockets.empty()) {
    // The losers of a parallel connect are closed by now; what is left is the connection.
    for (const curl_socket_t fd : file.openedSockets) {
      if (const auto found = file.core->sockets.find(fd); found != file.core->sockets.end()) found->second = true;
    }
    file.openedSockets.clear();
    file.core->NotifyText(file.context, status::kConnectedToServer, primaryIp ? primaryIp : "");
  }
  file.core->Notify(file.context, status::kSendingRequest);
  file.requestSentReported = false;
  file.stallArmed = true;
  file.lastProgress = SteadyClock::now();
  return CURL_PREREQFUNC_OK;
}

int OnDebug(CURL* /*easy*/, curl_infotype type, char* /*data*/, std::size_t size, void* userdata) {
  FileState& file = StateOf(userdata);
  if (type == CURLINFO_HEADER_OUT && !file.requestSentReported) {
    file.requestSentReported = true;
    const auto sent = static_cast<std::uint32_t>(size);
    file.core->Notify(file.context, status::kRequestSent, &sent, sizeof sent);
    file.core->Notify(file.context, status::kReceivingResponse);
  }
  return 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
  FileState& file = StateOf(userdata);
  const std::size_t length = size * count;
  file.lastProgress = SteadyClock::now();
  if (file.headersDone) return length;  // trailers of a chunked body
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) file.pendingHeaders.clear();
  if (file.pendingHeaders.size() + length > kMaxHeaderBlock) {
    file.ownError = "The server's response headers are too large";
    return 0;
  }
  file.pendingHeaders.append(line);
  if (line != "\r\n" && line != "\n") return length;

  long code = 0;
  curl_easy_getinfo(file.easy.get(), CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return length;
  // libcurl follows every 3xx that names a new location.
  const auto location = FindHeader(file.pendingHeaders, "Location");
  if (code >= 300 && code < 400 && location && !location->empty()) {
    file.core->NotifyText(file.context, status::kRedirect, std::string(*location));
    return length;
  }
  file.headers = std::move(file.pendingHeaders);
  file.pendingHeaders.clear();
  file.statusCode = static_cast<std::uint32_t>(code);
  file.headersDone = true;
  if (const auto announced = ParseContentLength(file.headers)) file.bodyAnnounced = *announced;
  const auto received = static_cast<std::uint32_t>(file.headers.size());
  file.core->Notify(file.context, status::kResponseReceived, &received, sizeof received);
  return length;
}

std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* userdata) {
  FileState& file = StateOf(userdata);
  const std::size_t length = size * count;
  // The piece that completes the body is always taken, so that the transfer ends and its
  // connection stays reusable even when the reader stops at the announced length.
  const bool completes = file.bodyAccepted + static_cast<std::int64_t>(length) == file.bodyAnnounced;
  if (file.staged.size() - file.readPos >= kPauseAt && !completes) {
    file.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  file.staged.insert(file.staged.end(), data, data + length);
  file.bodyAccepted += static_cast<std::int64_t>(length);
  file.lastProgress = SteadyClock::now();
  return length;
}

void Configure(FileState& file, const std::string& url) {
  const SessionCore& core = *file.core;
  CURL* easy = file.easy.get();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &file);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, core.agent.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(core.connectTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, file.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!core.proxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, core.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  }
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, OnResolverStart);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, &file);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &file);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, file.core.get());
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnPreRequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &file);
  // The debug hook is where "request sent" shows; it needs verbose mode, which prints nothing
  // once a debug function is set.
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &file);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &file);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &file);
}

}  // namespace

void SessionCore::DrainMessages() const {
  int left = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    char* owner = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    FileState& file = StateOf(owner);
    file.done = true;
    file.result = message->data.result;
    const AsyncResult asyncResult{file.result == CURLE_OK ? 1u : 0u, static_cast<std::uint32_t>(file.result)};
    Notify(file.context, status::kRequestComplete, &asyncResult, sizeof asyncResult);
  }
}

void SessionCore::Close() {
  while (!files.empty()) files.back()->Detach();
  activeContext = context;
  if (!multi) return;
  multi.reset();
  Notify(context, status::kHandleClosing);
}

void FileState::Detach() {
  if (!easy) return;
  core->activeContext = context;
  if (attached && !done && !paused) {
    // A body read to its end may still wait for the step that completes the transfer;
    // without it, removing the transfer would close a reusable connection.
    int running = 0;
    curl_multi_perform(core->multi.get(), &running);
    core->DrainMessages();
  }
  if (attached) curl_multi_remove_handle(core->multi.get(), easy.get());
  attached = false;
  std::erase(core->files, this);
  easy.reset();
  core->Notify(context, status::kHandleClosing);
}

template <typename Ready>
void FileState::Step(Ready ready) {
  core->activeContext = context;
  int running = 0;
  const CURLMcode performed = curl_multi_perform(core->multi.get(), &running);
  if (performed != CURLM_OK) {
    Fail(CURLE_FAILED_INIT, curl_multi_strerror(performed));
    return;
  }
  core->DrainMessages();
  if (ready() || done) return;

  int waitMs = kMaxPollMs;
  if (stallArmed) {
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - lastProgress);
    const auto left = static_cast<std::int64_t>(core->receiveTimeoutMs) - silent.count();
    if (left <= 0) {
      curl_multi_remove_handle(core->multi.get(), easy.get());
      attached = false;
      Fail(CURLE_OPERATION_TIMEDOUT,
           "Receive timed out: no data for " + std::to_string(core->receiveTimeoutMs) + " milliseconds");
      return;
    }
    waitMs = static_cast<int>(std::min<std::int64_t>(left, kMaxPollMs));
  }
  curl_multi_poll(core->multi.get(), nullptr, 0, waitMs, nullptr);
}

template <typename Ready>
void FileState::DriveUntil(Ready ready) {
  lastProgress = SteadyClock::now();  // time spent outside our calls is not the server's silence
  while (!ready() && !done) Step(ready);
}

bool FileState::Refill() {
  staged.clear();
  readPos = 0;
  if (paused) {
    paused = false;
    core->activeContext = context;
    curl_easy_pause(easy.get(), CURLPAUSE_CONT);  // hands over what it held back
  }
  DriveUntil([this] { return HasData() || paused; });
  return HasData();
}

Error::Error(std::string message, int code) : m_message(Truncated(std::move(message))), m_code(code) {}

GlobalInit::GlobalInit() : m_ok(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
GlobalInit::~GlobalInit() {
  if (m_ok) curl_global_cleanup();
}

File::File(std::unique_ptr<FileState> state) : m_state(std::move(state)) {}
File::~File() { Close(); }

void File::Close() { m_state->Detach(); }

std::optional<std::uint32_t> File::QueryContentLength() const {
  if (!m_state->headersDone) return std::nullopt;
  return ParseContentLength(m_state->headers);
}

std::optional<std::string> File::QueryLastModified() const {
  if (!m_state->headersDone) return std::nullopt;
  const auto value = FindHeader(m_state->headers, "Last-Modified");
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<std::string> File::QueryRawHeaders() const {
  if (!m_state->headersDone) return std::nullopt;
  return m_state->headers;
}

std::optional<std::uint32_t> File::QueryStatusCode() const {
  if (!m_state->headersDone) return std::nullopt;
  return m_state->statusCode;
}

std::size_t File::Read(void* buffer, std::size_t size) {
  FileState& file = *m_state;
  if (!file.easy) throw Error("The request has been closed", CURLE_BAD_FUNCTION_ARGUMENT);
  auto* out = static_cast<char*>(buffer);
  std::size_t copied = 0;
  while (copied < size) {
    if (!file.HasData() && !file.Refill()) {
      // libcurl's "partial file" is a body that ended early: for the reader, its end. An
      // error after some bytes is reported by the next read.
      if (copied > 0 || file.result == CURLE_OK || file.result == CURLE_PARTIAL_FILE) break;
      throw Error(file.ErrorMessage(), file.result);
    }
    const std::size_t count = std::min(size - copied, file.staged.size() - file.readPos);
    std::memcpy(out + copied, file.staged.data() + file.readPos, count);
    file.readPos += count;
    copied += count;
  }
  return copied;
}

Session::Session(const char* agent, std::uintptr_t context) : m_core(std::make_shared<SessionCore>()) {
  m_core->agent = agent ? agent : ApplicationName();
  m_core->context = context;
  m_core->multi.reset(curl_multi_init());
  if (!m_core->multi) throw Error("The internet client cannot be opened", CURLE_FAILED_INIT);
}

Session::~Session() {
  m_core->sink = nullptr;
  m_core->Close();
}

void Session::SetReceiveTimeout(std::uint32_t milliseconds) {
  m_core->receiveTimeoutMs = milliseconds ? milliseconds : kDefaultReceiveTimeoutMs;
}

void Session::SetConnectTimeout(std::uint32_t milliseconds) {
  m_core->connectTimeoutMs = milliseconds ? milliseconds : kDefaultConnectTimeoutMs;
}

void Session::SetProxy(const std::string& hostAndPort) { m_core->proxy = hostAndPort; }

bool Session::EnableStatusCallback(StatusSink* sink) {
  m_core->sink = sink;
  return true;
}

std::unique_ptr<File> Session::OpenUrl(const std::string& url, std::uintptr_t context, std::uint32_t /*flags*/) {
  if (!m_core->multi) throw Error("The session has been closed", CURLE_FAILED_INIT);
  auto state = std::make_unique<FileState>();
  state->core = m_core;
  state->context = context;
  state->easy.reset(curl_easy_init());
  if (!state->easy) throw Error("Out of memory", CURLE_OUT_OF_MEMORY);
  state->staged.reserve(kPauseAt + CURL_MAX_WRITE_SIZE);
  m_core->Notify(context, status::kHandleCreated);
  Configure(*state, url);

  FileState& file = *state;
  std::unique_ptr<File> opened(new File(std::move(state)));
  m_core->files.push_back(&file);
  const CURLMcode added = curl_multi_add_handle(m_core->multi.get(), file.easy.get());
  if (added != CURLM_OK) {
    Error error(curl_multi_strerror(added), CURLE_FAILED_INIT);
    opened->Close();
    throw error;
  }
  file.attached = true;
  file.DriveUntil([&] { return file.headersDone; });
  if (!file.headersDone) {
    Error error(file.ErrorMessage(), file.result);
    opened->Close();
    throw error;
  }
  return opened;
}

void Session::Close() { m_core->Close(); }

}  // namespace platform::http
