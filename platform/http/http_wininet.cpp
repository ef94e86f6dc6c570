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
  std::vector<FileState*> files;

  void Forward(std::uintptr_t context, DWORD status, const void* info, DWORD length) const;
  void Close();
};

struct FileState {
  std::shared_ptr<SessionCore> core;
  HandleContext self{nullptr, 0};
  HINTERNET handle = nullptr;
  std::optional<Error> pendingError;  // a failure that came after bytes were returned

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

bool IsHttpUrl(std::string_view url) {
  const auto startsWith = [url](std::string_view scheme) {
    return url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
             return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
  };
  return startsWith("http://") || startsWith("https://");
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
  HINTERNET closing = nullptr;
  {
    std::lock_guard lock(core->mutex);
    std::swap(closing, handle);
    std::erase(core->files, this);
  }
  if (closing) ::InternetCloseHandle(closing);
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
  return copied;
}

Session::Session(const char* agent, std::uintptr_t context) : m_core(std::make_shared<SessionCore>()) {
  m_core->self.context = context;
  const std::wstring name = win32::Utf8ToWide(agent ? agent : ApplicationName());
  m_core->handle = ::InternetOpenW(name.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_core->handle) throw LastError();
  HandleContext* self = &m_core->self;
  ::InternetSetOptionW(m_core->handle, INTERNET_OPTION_CONTEXT_VALUE, &self, sizeof self);
  SetConnectTimeout(0);
  SetReceiveTimeout(0);
}

Session::~Session() {
  m_core->sink = nullptr;
  m_core->Close();
}

void Session::SetReceiveTimeout(std::uint32_t milliseconds) {
  if (!m_core->handle) return;
  const std::uint32_t value = milliseconds ? milliseconds : kDefaultReceiveTimeoutMs;
  SetTimeout(m_core->handle, INTERNET_OPTION_RECEIVE_TIMEOUT, value);
  SetTimeout(m_core->handle, INTERNET_OPTION_SEND_TIMEOUT, value);
}

void Session::SetConnectTimeout(std::uint32_t milliseconds) {
  if (!m_core->handle) return;
  SetTimeout(m_core->handle, INTERNET_OPTION_CONNECT_TIMEOUT, milliseconds ? milliseconds : kDefaultConnectTimeoutMs);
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

std::unique_ptr<File> Session::OpenUrl(const std::string& url, std::uintptr_t context, std::uint32_t flags) {
  HINTERNET session = nullptr;
  {
    std::lock_guard lock(m_core->mutex);
    session = m_core->handle;
  }
  if (!session) throw Error("The session has been closed", ERROR_INVALID_HANDLE);
  if (!IsHttpUrl(url)) {
    throw Error(ClientMessage(ERROR_INTERNET_UNRECOGNIZED_SCHEME), ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  }
  auto state = std::make_unique<FileState>();
  state->core = m_core;
  state->self = {m_core.get(), context};
  const std::wstring wideUrl = win32::Utf8ToWide(url);
  HINTERNET request = ::InternetOpenUrlW(session, wideUrl.c_str(), nullptr, 0, flags,
                                         reinterpret_cast<DWORD_PTR>(&state->self));
  if (!request) throw LastError();
  {
    std::lock_guard lock(m_core->mutex);
    state->handle = request;
    m_core->files.push_back(state.get());
  }
  return std::unique_ptr<File>(new File(std::move(state)));
}

void Session::Close() { m_core->Close(); }

}  // namespace platform::http
