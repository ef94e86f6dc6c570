// Internal to the libcurl back end of platform/http: the state of a session and of each of its
// requests, shared by the session code (http_curl.cpp) and libcurl's hooks (http_curl_hooks.cpp).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/locale.h"

namespace platform::http {

using SteadyClock = std::chrono::steady_clock;

// libcurl's receive buffer; the staging buffer holds two before the transfer pauses.
inline constexpr long kReceiveBufferSize = 100L * 1024;
inline constexpr std::size_t kPauseAt = 2 * kReceiveBufferSize;
inline constexpr long kMaxRedirects = 20;
// libcurl limits single header lines; this bounds the whole block we keep.
inline constexpr std::size_t kMaxHeaderBlock = std::size_t{256} * 1024;
// Longest wait in one poll, so that a time-out is noticed even when libcurl sets no timer.
inline constexpr int kMaxPollMs = 1000;


struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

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
  // Set by Session::Cancel from another thread; the waits look at it whenever they wake.
  std::atomic<bool> cancelled{false};
  // Held by Cancel while it wakes the multi handle, so that Close cannot clean it up meanwhile.
  std::mutex wakeMutex;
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
    // libcurl's texts carry the C library's, in the user's language and character set.
    if (errorBuffer[0] != '\0') return SystemMessageToWindowText(errorBuffer);
    return SystemMessageToWindowText(curl_easy_strerror(static_cast<CURLcode>(result)));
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

inline constexpr const char* kCancelledMessage = "The operation was cancelled";

inline FileState& StateOf(void* userdata) { return *static_cast<FileState*>(userdata); }

// Sets the request's options and points libcurl's hooks at `file`; `fromByte` above 0 asks
// for the body from there on.
void ConfigureTransfer(FileState& file, const std::string& url, std::uint32_t fromByte);

}  // namespace platform::http
