// The internet client on WinINet in its synchronous mode: opening and reading block on the
// caller's thread, and the status callback runs inside those calls. The system's proxy settings
// apply (INTERNET_OPEN_TYPE_PRECONFIG); redirects, keep-alive and Content-Length framing are
// WinINet's.
#include "platform/win32/windows_api.h"

#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/http.h"
#include "platform/http/http_headers.h"
#include "platform/process.h"
#include "platform/win32/wide_text.h"

namespace platform::http {

// What a WinINet handle's context value points at: whose handle it is and the caller's own
// context for it.
struct HandleContext {
  SessionCore* core;
  std::uintptr_t context;
};

struct SessionCore {
  std::mutex mutex;  // the handles, which Close may release while a call is under way
  HINTERNET handle = nullptr;
  HandleContext self{this, 0};
  StatusSink* sink = nullptr;
  std::uint32_t connectTimeoutMs = kDefaultConnectTimeoutMs;
  std::uint32_t receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  std::vector<FileState*> files;

  void Forward(std::uintptr_t context, DWORD status, const void* info, DWORD length) const;
  void Close();
};

struct FileState {
  std::shared_ptr<SessionCore> core;
  HandleContext self{nullptr, 0};
  HINTERNET connection = nullptr;  // to the server; reports nothing itself (context 0)
  HINTERNET handle = nullptr;      // the request
  std::optional<Error> pendingError;  // a failure that came after bytes were returned
  // Content-Length when usable: the body ends there whatever else the server sends.
  std::optional<std::uint32_t> announced;
  std::uint64_t delivered = 0;

  void Close();
};

namespace {

std::string Truncated(std::string text) {
  if (text.size() > Error::kMaxMessage) text.resize(Error::kMaxMessage);
  return text;
}

// The client's own text for its error codes (wininet.dll's message table), the system's for
// the rest, and the server's words for an extended error.
std::string ClientMessage(DWORD code) {
  if (code == ERROR_INTERNET_EXTENDED_ERROR) {
    DWORD serverError = 0;
    DWORD length = 0;
    ::InternetGetLastResponseInfoW(&serverError, nullptr, &length);
    std::wstring text(length + 1, L'\0');
    if (length > 0 && ::InternetGetLastResponseInfoW(&serverError, text.data(), &length)) {
      text.resize(length);
      return win32::WideToUtf8(text);
    }
  }
  std::string text = win32::SystemErrorText(code, ::GetModuleHandleW(L"wininet.dll"));
  if (text.empty()) text = win32::SystemErrorText(code);
  if (text.empty()) text = "Internet error " + std::to_string(code);
  return text;
}

Error LastError() {
  const DWORD code = ::GetLastError();
  return Error(ClientMessage(code), static_cast<int>(code));
}

// Host names and addresses come as text, wide or narrow depending on the status and the
// client's version; either way they are plain ASCII.
std::string StatusText(const void* info, DWORD length) {
  if (!info || length == 0) return {};
  const auto* bytes = static_cast<const unsigned char*>(info);
  std::string text;
  const bool wide = length >= 2 && bytes[0] != 0 && bytes[1] == 0;
  if (wide) {
    const auto* characters = static_cast<const wchar_t*>(info);
    const std::size_t count = length / sizeof(wchar_t);
    std::size_t end = 0;
    while (end < count && characters[end] != L'\0') ++end;
    return win32::WideToUtf8(std::wstring_view(characters, end));
  }
  std::size_t end = 0;
  while (end < length && bytes[end] != 0) ++end;
  return std::string(reinterpret_cast<const char*>(bytes), end);
}

void CALLBACK OnStatus(HINTERNET /*handle*/, DWORD_PTR contextValue, DWORD status, void* info, DWORD length) {
  const auto* target = reinterpret_cast<const HandleContext*>(contextValue);
  if (target && target->core) target->core->Forward(target->context, status, info, length);
}

void SetTimeout(HINTERNET handle, DWORD option, std::uint32_t milliseconds) {
  DWORD value = milliseconds;
  ::InternetSetOptionW(handle, option, &value, sizeof value);
}

// The parts of an http or https URL that the connection and the request need.
struct UrlParts {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring user;
  std::wstring password;
  std::wstring object;  // path and query
};

std::optional<UrlParts> CrackHttpUrl(const std::wstring& url) {
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  // Non-zero lengths ask for pointers into `url`.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength =
      parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
  if (!::InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    ::SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return std::nullopt;
  }
  const auto text = [](const wchar_t* start, DWORD length) { return start ? std::wstring(start, length) : std::wstring(); };
  UrlParts result;
  result.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  result.host = text(parts.lpszHostName, parts.dwHostNameLength);
  result.port = parts.nPort;
  result.user = text(parts.lpszUserName, parts.dwUserNameLength);
  result.password = text(parts.lpszPassword, parts.dwPasswordLength);
  result.object = text(parts.lpszUrlPath, parts.dwUrlPathLength) + text(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (result.object.empty()) result.object = L"/";
  return result;
}

// The final response's status line and headers, each ending in CR LF, and the blank line.
std::optional<std::string> RawHeaders(HINTERNET request) {
  if (!request) return std::nullopt;
  DWORD size = 0;
  ::HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!::HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &size, nullptr)) return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return win32::WideToUtf8(text);
}

}  // namespace

void SessionCore::Forward(std::uintptr_t context, DWORD status, const void* info, DWORD length) const {
  if (!sink) return;
  switch (status) {
    case status::kResolvingName:
    case status::kNameResolved:
    case status::kConnectingToServer:
    case status::kConnectedToServer:
    case status::kRedirect: {
      const std::string text = StatusText(info, length);
      sink->OnStatusCallback(context, status, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
      return;
    }
    case status::kRequestSent:
    case status::kResponseReceived: {
      std::uint32_t count = 0;
      if (info && length >= sizeof count) std::memcpy(&count, info, sizeof count);
      sink->OnStatusCallback(context, status, &count, sizeof count);
      return;
    }
    case status::kRequestComplete: {
      // Pointer-sized on x64: the contract's form is the same on every target.
      INTERNET_ASYNC_RESULT result{};
      if (info && length >= sizeof result) std::memcpy(&result, info, sizeof result);
      const AsyncResult async{result.dwResult ? 1u : 0u, result.dwError};
      sink->OnStatusCallback(context, status, &async, sizeof async);
      return;
    }
    default:
      sink->OnStatusCallback(context, status, nullptr, 0);
  }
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

Error::Error(std::string message, int code) : m_message(Truncated(std::move(message))), m_code(code) {}

File::File(std::unique_ptr<FileState> state) : m_state(std::move(state)) {}
File::~File() { Close(); }

void File::Close() { m_state->Close(); }

std::optional<std::uint32_t> File::QueryContentLength() const {
  const auto headers = RawHeaders(m_state->handle);
  if (!headers) return std::nullopt;
  return ParseContentLength(*headers);
}

std::optional<std::string> File::QueryLastModified() const {
  const auto headers = RawHeaders(m_state->handle);
  if (!headers) return std::nullopt;
  const auto value = FindHeader(*headers, "Last-Modified");
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<std::string> File::QueryRawHeaders() const { return RawHeaders(m_state->handle); }

std::optional<std::uint32_t> File::QueryStatusCode() const {
  if (!m_state->handle) return std::nullopt;
  DWORD code = 0;
  DWORD size = sizeof code;
  if (!::HttpQueryInfoW(m_state->handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr)) {
    return std::nullopt;
  }
  return code;
}

std::size_t File::Read(void* buffer, std::size_t size) {
  FileState& file = *m_state;
  if (file.pendingError) {
    Error error = std::move(*file.pendingError);
    file.pendingError.reset();
    throw error;
  }
  if (!file.handle) throw Error("The request has been closed", ERROR_INVALID_HANDLE);
  if (file.announced) size = static_cast<std::size_t>(std::min<std::uint64_t>(size, *file.announced - file.delivered));
  auto* out = static_cast<char*>(buffer);
  std::size_t copied = 0;
  while (copied < size) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - copied, 1u << 30));
    DWORD received = 0;
    if (!::InternetReadFile(file.handle, out + copied, chunk, &received)) {
      Error error = LastError();
      if (copied == 0) throw error;
      file.pendingError = std::move(error);
      break;
    }
    if (received == 0) break;
    copied += received;
  }
  file.delivered += copied;
  return copied;
}

Session::Session(const char* agent, std::uintptr_t context) : m_core(std::make_shared<SessionCore>()) {
  m_core->self.context = context;
  const std::wstring name = win32::Utf8ToWide(agent ? agent : ApplicationName());
  m_core->handle = ::InternetOpenW(name.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_core->handle) throw LastError();
  HandleContext* self = &m_core->self;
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
std::unique_ptr<File> Session::OpenUrl(const std::string& url, std::uintptr_t context, std::uint32_t flags) {
  HINTERNET session = nullptr;
  {
    std::lock_guard lock(m_core->mutex);
    session = m_core->handle;
  }
  if (!session) throw Error("The session has been closed", ERROR_INVALID_HANDLE);
  const auto parts = CrackHttpUrl(win32::Utf8ToWide(url));
  if (!parts) throw LastError();

  auto state = std::make_unique<FileState>();
  state->core = m_core;
  state->self = {m_core.get(), context};
  const auto optional = [](const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); };
  HINTERNET connection = ::InternetConnectW(session, parts->host.c_str(), parts->port, optional(parts->user),
                                            optional(parts->password), INTERNET_SERVICE_HTTP, 0, 0);
  if (!connection) throw LastError();
  const DWORD requestFlags = flags | (parts->secure ? INTERNET_FLAG_SECURE : 0);
  HINTERNET request = ::HttpOpenRequestW(connection, L"GET", parts->object.c_str(), nullptr, nullptr, nullptr,
                                         requestFlags, reinterpret_cast<DWORD_PTR>(&state->self));
  {
    std::lock_guard lock(m_core->mutex);
    state->connection = connection;
    state->handle = request;
    m_core->files.push_back(state.get());
  }
  std::unique_ptr<File> file(new File(std::move(state)));
  FileState& opened = *file->m_state;
  if (!request) throw LastError();
  SetTimeout(request, INTERNET_OPTION_CONNECT_TIMEOUT, m_core->connectTimeoutMs);
  SetTimeout(request, INTERNET_OPTION_SEND_TIMEOUT, m_core->receiveTimeoutMs);
  SetTimeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT, m_core->receiveTimeoutMs);
  if (!::HttpSendRequestW(request, nullptr, 0, nullptr, 0)) throw LastError();
  if (const auto headers = RawHeaders(request)) opened.announced = ParseContentLength(*headers);
  return file;
}

void Session::Close() { m_core->Close(); }

}  // namespace platform::http
