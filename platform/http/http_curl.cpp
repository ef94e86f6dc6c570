// The internet client on libcurl's multi interface, driven on the caller's thread: opening
// steps the transfer until the final response's headers are in, reading serves a staging
// buffer and steps the transfer only when it is empty, so memory stays constant whatever the
// body's size. The hooks that report progress and fill the buffer are in http_curl_hooks.cpp.
// Error codes are libcurl's CURLcode values. The system's proxy is libcurl's reading of the
// environment (http_proxy, https_proxy, all_proxy, no_proxy).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/http.h"
#include "platform/http/http_curl_state.h"
#include "platform/http/http_headers.h"
#include "platform/process.h"

namespace platform::http {
namespace {

std::string Truncated(std::string text) {
  if (text.size() > Error::kMaxMessage) text.resize(Error::kMaxMessage);
  return text;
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
  std::unique_ptr<CURLM, MultiDeleter> closing;
  {
    const std::lock_guard lock(wakeMutex);
    closing = std::move(multi);
  }
  if (!closing) return;
  // Outside the lock: the clean-up reports closed connections, and the sink may wait for the
  // very thread that is cancelling.
  closing.reset();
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
  if (core->cancelled) {
    curl_multi_remove_handle(core->multi.get(), easy.get());
    attached = false;
    Fail(CURLE_ABORTED_BY_CALLBACK, kCancelledMessage);
    return;
  }
  core->activeContext = context;
  int running = 0;
  const CURLMcode performed = curl_multi_perform(core->multi.get(), &running);
  if (performed != CURLM_OK) {
    Fail(CURLE_FAILED_INIT, SystemMessageToWindowText(curl_multi_strerror(performed)));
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
  // Session::Cancel wakes this wait.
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

std::optional<ContentRange> File::QueryContentRange() const {
  if (!m_state->headersDone) return std::nullopt;
  return ParseContentRange(m_state->headers);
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

std::unique_ptr<File> Session::OpenUrl(const std::string& url, std::uintptr_t context, std::uint32_t /*flags*/,
                                       std::uint32_t fromByte) {
  if (!m_core->multi) throw Error("The session has been closed", CURLE_FAILED_INIT);
  if (m_core->cancelled) throw Error(kCancelledMessage, CURLE_ABORTED_BY_CALLBACK);
  auto state = std::make_unique<FileState>();
  state->core = m_core;
  state->context = context;
  state->easy.reset(curl_easy_init());
  if (!state->easy) throw Error("Out of memory", CURLE_OUT_OF_MEMORY);
  state->staged.reserve(kPauseAt + CURL_MAX_WRITE_SIZE);
  m_core->Notify(context, status::kHandleCreated);
  ConfigureTransfer(*state, url, fromByte);

  FileState& file = *state;
  std::unique_ptr<File> opened(new File(std::move(state)));
  m_core->files.push_back(&file);
  const CURLMcode added = curl_multi_add_handle(m_core->multi.get(), file.easy.get());
  if (added != CURLM_OK) {
    Error error(SystemMessageToWindowText(curl_multi_strerror(added)), CURLE_FAILED_INIT);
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

void Session::Cancel() {
  m_core->cancelled = true;
  const std::lock_guard lock(m_core->wakeMutex);
  if (m_core->multi) curl_multi_wakeup(m_core->multi.get());
}

}  // namespace platform::http
