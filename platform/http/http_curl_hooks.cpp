// libcurl's hooks of one request: the connection-status notifications come from its resolver,
// socket, pre-request, debug and header hooks; the write hook fills the staging buffer and
// pauses the transfer once it holds two receive buffers. All of them run inside our own
// calls into libcurl, on the caller's thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/http/http_curl_state.h"
#include "platform/http/http_headers.h"

namespace platform::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};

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

}  // namespace

void ConfigureTransfer(FileState& file, const std::string& url, std::uint32_t fromByte) {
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
  // A plain range rather than libcurl's resume: the caller judges a server that ignores it.
  if (fromByte > 0) curl_easy_setopt(easy, CURLOPT_RANGE, (std::to_string(fromByte) + "-").c_str());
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

}  // namespace platform::http
