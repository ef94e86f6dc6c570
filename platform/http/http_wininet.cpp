// The internet client on WinINet in its synchronous mode. The calls that wait for the server
// (sending a request, reading) run on the session's call thread (http_wininet_calls.h) while
// the caller waits; everything else runs on the caller's thread. The system's proxy settings
// apply (INTERNET_OPEN_TYPE_PRECONFIG); redirects and keep-alive are WinINet's.
#include "platform/win32/windows_api.h"

#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "platform/http/http_headers.h"
#include "platform/http/http_wininet_calls.h"
#include "platform/http/http_wininet_support.h"
#include "platform/process.h"
#include "platform/win32/wide_text.h"

namespace platform::http {

using wininet::ClientMessage;

// What a WinINet handle's context value points at: whose handle it is and the caller's own
// context for it. Shared with the calls under way, which may outlive the handle's owner.
struct HandleContext {
  SessionCore* core;
  std::uintptr_t context;
};

// One notification, its data copied, on its way to the caller's thread.
struct Notification {
  std::uintptr_t context;
  std::uint32_t status;
  std::vector<unsigned char> data;
};

struct SessionCore {
  std::mutex mutex;  // the handles, which Cancel releases from another thread
  HINTERNET handle = nullptr;
  // Set by Cancel; the call thread then drops every notification.
  std::atomic<bool> cancelled{false};
  std::shared_ptr<HandleContext> self = std::make_shared<HandleContext>(HandleContext{this, 0});
  StatusSink* sink = nullptr;
  std::uint32_t connectTimeoutMs = kDefaultConnectTimeoutMs;
  std::uint32_t receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  std::vector<FileState*> files;
  CallThread calls;

  void Forward(std::uintptr_t context, DWORD status, const void* info, DWORD length);
  void Deliver(const Notification& notification) const {
    if (sink) {
      sink->OnStatusCallback(notification.context, notification.status,
                             notification.data.empty() ? nullptr : notification.data.data(),
                             static_cast<std::uint32_t>(notification.data.size()));
    }
  }
  void Close();
  void CloseRequests();
};

struct FileState {
  std::shared_ptr<SessionCore> core;
  std::shared_ptr<HandleContext> self;
  HINTERNET connection = nullptr;  // to the server; reports nothing itself (context 0)
  HINTERNET handle = nullptr;      // the request
  std::optional<Error> pendingError;  // a failure that came after bytes were returned
  // Content-Length when usable: the body ends there whatever else the server sends.
  std::optional<std::uint32_t> announced;
  std::uint64_t delivered = 0;
  // Received ahead of the reader: what the call thread's last read brought.
  std::vector<char> staged;
  std::size_t stagedPos = 0;
  bool ended = false;

  void Close();
  [[nodiscard]] HINTERNET Request() const {
    const std::lock_guard lock(core->mutex);
    return handle;
  }
};

namespace {

// Most a read on the call thread takes at once: what has arrived, up to this.
constexpr DWORD kStageBytes = 64 * 1024;

Error Cancelled() { return Error(ClientMessage(ERROR_INTERNET_OPERATION_CANCELLED), ERROR_INTERNET_OPERATION_CANCELLED); }

Error ErrorOf(const SessionCore& core, DWORD code) {
  if (core.cancelled) return Cancelled();
  return Error(ClientMessage(code), static_cast<int>(code));
}

Error LastError(const SessionCore& core) { return ErrorOf(core, ::GetLastError()); }

void CALLBACK OnStatus(HINTERNET /*handle*/, DWORD_PTR contextValue, DWORD status, void* info, DWORD length) {
  const auto* target = reinterpret_cast<const HandleContext*>(contextValue);
  if (target && target->core) target->core->Forward(target->context, status, info, length);
}

template <typename T>
std::vector<unsigned char> Bytes(const T& value) {
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The data of a notification in the contract's form, the same on every target.
std::vector<unsigned char> ContractData(DWORD status, const void* info, DWORD length) {
  switch (status) {
    case status::kResolvingName:
    case status::kNameResolved:
    case status::kConnectingToServer:
    case status::kConnectedToServer:
    case status::kRedirect: {
      const std::string text = wininet::StatusText(info, length);
      return std::vector<unsigned char>(text.c_str(), text.c_str() + text.size() + 1);
    }
    case status::kRequestSent:
    case status::kResponseReceived: {
      std::uint32_t count = 0;
      if (info && length >= sizeof count) std::memcpy(&count, info, sizeof count);
      return Bytes(count);
    }
    case status::kRequestComplete: {
      // Pointer-sized on x64.
      INTERNET_ASYNC_RESULT result{};
      if (info && length >= sizeof result) std::memcpy(&result, info, sizeof result);
      return Bytes(AsyncResult{result.dwResult ? 1u : 0u, result.dwError});
    }
    default:
      return {};
  }
}

}  // namespace

// On the call thread the notification waits for the caller's thread; on any other it is the
// caller's own (a handle closed by it) and is delivered at once.
void SessionCore::Forward(std::uintptr_t context, DWORD status, const void* info, DWORD length) {
  if (cancelled) return;
  Notification notification{context, status, ContractData(status, info, length)};
  if (!calls.OnCallThread()) {
    Deliver(notification);
    return;
  }
  calls.Post([this, notification = std::move(notification)] { Deliver(notification); });
}

void SessionCore::Close() {
  std::vector<FileState*> open;
  {
    std::lock_guard lock(mutex);
    open = files;
  }
  for (FileState* file : open) file->Close();
  HINTERNET closing = nullptr;
  {
    std::lock_guard lock(mutex);
    std::swap(closing, handle);
  }
  if (closing) ::InternetCloseHandle(closing);
}

// Where closing a handle interrupts the call under way (Windows), that call ends at once too.
void SessionCore::CloseRequests() {
  std::vector<HINTERNET> closing;
  {
    std::lock_guard lock(mutex);
    for (FileState* file : files) {
      for (HINTERNET* handle : {&file->handle, &file->connection}) {
        if (*handle) closing.push_back(std::exchange(*handle, nullptr));
      }
    }
  }
  for (HINTERNET handle : closing) ::InternetCloseHandle(handle);
}

void FileState::Close() {
  HINTERNET request = nullptr;
  HINTERNET server = nullptr;
  {
    std::lock_guard lock(core->mutex);
    std::swap(request, handle);
    std::swap(server, connection);
    std::erase(core->files, this);
  }
  if (request) ::InternetCloseHandle(request);
  if (server) ::InternetCloseHandle(server);
}

Error::Error(std::string message, int code)
    : m_message(message.size() > kMaxMessage ? message.substr(0, kMaxMessage) : std::move(message)), m_code(code) {}

File::File(std::unique_ptr<FileState> state) : m_state(std::move(state)) {}
File::~File() { Close(); }

void File::Close() { m_state->Close(); }

std::optional<std::uint32_t> File::QueryContentLength() const {
  const auto headers = wininet::RawHeaders(m_state->Request());
  if (!headers) return std::nullopt;
  return ParseContentLength(*headers);
}

std::optional<std::string> File::QueryLastModified() const {
  const auto headers = wininet::RawHeaders(m_state->Request());
  if (!headers) return std::nullopt;
  const auto value = FindHeader(*headers, "Last-Modified");
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<std::string> File::QueryRawHeaders() const { return wininet::RawHeaders(m_state->Request()); }

std::optional<std::uint32_t> File::QueryStatusCode() const {
  const HINTERNET request = m_state->Request();
  if (!request) return std::nullopt;
  DWORD code = 0;
  DWORD size = sizeof code;
  if (!::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr)) {
    return std::nullopt;
  }
  return code;
}

std::optional<ContentRange> File::QueryContentRange() const {
  const auto headers = wininet::RawHeaders(m_state->Request());
  if (!headers) return std::nullopt;
  return ParseContentRange(*headers);
}

std::size_t File::Read(void* buffer, std::size_t size) {
  FileState& file = *m_state;
  if (file.pendingError) {
    Error error = std::move(*file.pendingError);
    file.pendingError.reset();
    throw error;
  }
  if (file.core->cancelled) throw Cancelled();
  const HINTERNET request = file.Request();
  if (!request) throw Error("The request has been closed", ERROR_INVALID_HANDLE);
  if (file.announced) size = static_cast<std::size_t>(std::min<std::uint64_t>(size, *file.announced - file.delivered));

  auto* out = static_cast<char*>(buffer);
  std::size_t copied = 0;
  while (copied < size) {
    if (file.stagedPos < file.staged.size()) {
      const std::size_t count = std::min(size - copied, file.staged.size() - file.stagedPos);
      std::memcpy(out + copied, file.staged.data() + file.stagedPos, count);
      file.stagedPos += count;
      copied += count;
      continue;
    }
    if (file.ended) break;
    // The call owns its buffer and result: after a Cancel it finishes unobserved.
    struct Received {
      std::vector<char> data;
      DWORD error = 0;
    };
    auto received = std::make_shared<Received>();
    const bool finished = file.core->calls.Run([request, received, self = file.self, core = file.core] {
      DWORD available = 0;
      if (!::InternetQueryDataAvailable(request, &available, 0, 0)) {
        received->error = ::GetLastError();
        return;
      }
      received->data.resize(std::min(available, kStageBytes));
      DWORD count = 0;
      if (!received->data.empty() &&
          !::InternetReadFile(request, received->data.data(), static_cast<DWORD>(received->data.size()), &count)) {
        received->error = ::GetLastError();
        count = 0;
      }
      received->data.resize(count);
    });
    if (!finished) throw Cancelled();
    if (received->error != 0) {
      Error error = ErrorOf(*file.core, received->error);
      if (copied == 0) throw error;
      file.pendingError = std::move(error);
      break;
    }
    if (received->data.empty()) file.ended = true;
    file.staged = std::move(received->data);
    file.stagedPos = 0;
  }
  file.delivered += copied;
  return copied;
}

Session::Session(const char* agent, std::uintptr_t context) : m_core(std::make_shared<SessionCore>()) {
  m_core->self->context = context;
  const std::wstring name = win32::Utf8ToWide(agent ? agent : ApplicationName());
  m_core->handle = ::InternetOpenW(name.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_core->handle) throw LastError(*m_core);
  HandleContext* self = m_core->self.get();
  ::InternetSetOptionW(m_core->handle, INTERNET_OPTION_CONTEXT_VALUE, &self, sizeof self);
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

void Session::SetProxy(const std::string& hostAndPort) {
  if (!m_core->handle) return;
  const std::wstring proxy = win32::Utf8ToWide(hostAndPort);
  INTERNET_PROXY_INFO info{};
  info.dwAccessType = proxy.empty() ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_PROXY;
  info.lpszProxy = proxy.empty() ? nullptr : proxy.c_str();
  info.lpszProxyBypass = nullptr;
  ::InternetSetOptionW(m_core->handle, INTERNET_OPTION_PROXY, &info, sizeof info);
}

bool Session::EnableStatusCallback(StatusSink* sink) {
  m_core->sink = sink;
  if (!m_core->handle) return false;
  const INTERNET_STATUS_CALLBACK previous = ::InternetSetStatusCallbackW(m_core->handle, sink ? OnStatus : nullptr);
  return previous != INTERNET_INVALID_STATUS_CALLBACK;
}

// The request is built in steps rather than with InternetOpenUrl, so that its time-outs are set
// on its own handle before it is sent: not every WinINet passes a session's on to requests.
std::unique_ptr<File> Session::OpenUrl(const std::string& url, std::uintptr_t context, std::uint32_t flags,
                                       std::uint32_t fromByte) {
  HINTERNET session = nullptr;
  {
    std::lock_guard lock(m_core->mutex);
    session = m_core->handle;
  }
  if (!session) throw Error("The session has been closed", ERROR_INVALID_HANDLE);
  if (m_core->cancelled) throw Cancelled();
  const auto parts = wininet::CrackHttpUrl(win32::Utf8ToWide(url));
  if (!parts) throw LastError(*m_core);

  auto state = std::make_unique<FileState>();
  state->core = m_core;
  state->self = std::make_shared<HandleContext>(HandleContext{m_core.get(), context});
  const auto optional = [](const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); };
  HINTERNET connection = ::InternetConnectW(session, parts->host.c_str(), parts->port, optional(parts->user),
                                            optional(parts->password), INTERNET_SERVICE_HTTP, 0, 0);
  if (!connection) throw LastError(*m_core);
  // A part of a body comes from the server, never from the cache's copy of another version.
  const DWORD rangeFlags = fromByte > 0 ? INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE : 0;
  const DWORD requestFlags = flags | rangeFlags | (parts->secure ? INTERNET_FLAG_SECURE : 0);
  HINTERNET request = ::HttpOpenRequestW(connection, L"GET", parts->object.c_str(), nullptr, nullptr, nullptr,
                                         requestFlags, reinterpret_cast<DWORD_PTR>(state->self.get()));
  {
    std::lock_guard lock(m_core->mutex);
    state->connection = connection;
    state->handle = request;
    m_core->files.push_back(state.get());
  }
  std::unique_ptr<File> file(new File(std::move(state)));
  FileState& opened = *file->m_state;
  if (!request) throw LastError(*m_core);
  wininet::SetTimeout(request, INTERNET_OPTION_CONNECT_TIMEOUT, m_core->connectTimeoutMs);
  wininet::SetTimeout(request, INTERNET_OPTION_SEND_TIMEOUT, m_core->receiveTimeoutMs);
  wininet::SetTimeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT, m_core->receiveTimeoutMs);
  if (fromByte > 0) {
    const std::wstring range = L"Range: bytes=" + std::to_wstring(fromByte) + L"-\r\n";
    if (!::HttpAddRequestHeadersW(request, range.c_str(), static_cast<DWORD>(range.size()),
                                  HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
      throw LastError(*m_core);
    }
  }

  auto sent = std::make_shared<DWORD>(ERROR_SUCCESS);
  const bool finished = m_core->calls.Run([request, sent, self = opened.self, core = m_core] {
    if (!::HttpSendRequestW(request, nullptr, 0, nullptr, 0)) *sent = ::GetLastError();
  });
  if (!finished) throw Cancelled();
  if (*sent != ERROR_SUCCESS) throw ErrorOf(*m_core, *sent);
  if (const auto headers = wininet::RawHeaders(request)) opened.announced = ParseContentLength(*headers);
  return file;
}

void Session::Close() { m_core->Close(); }

void Session::Cancel() {
  m_core->cancelled = true;
  m_core->calls.Cancel();
  m_core->CloseRequests();
}

}  // namespace platform::http
