// Helper of bench/download-bench.
//   download_bench fetch URL SIZE [window|plain] [SHA256]
//     downloads URL with CHttpDownloader as the setup worker does: on a worker thread, while a
//     headless dialog pumps on the main thread; "window" (the default) gives it the status
//     line and the progress bar, "plain" neither. Fails unless SIZE bytes arrive. With SHA256
//     (64 hex digits), the body is hashed as it arrives and must have that hash, as a program
//     with a signed list checks its package.
//   download_bench floor URL SIZE
//     the leanest download into memory, as a peer: libcurl's easy interface appending each
//     piece it receives to a string reserved (and pre-faulted) for SIZE bytes.
//   download_bench hash SIZE
//     prints the seconds SHA-256 takes over SIZE bytes already in memory, in the large pieces
//     the following hasher takes: no verified download of SIZE bytes can end sooner.
//   download_bench measure COMMAND [ARG...]
//     runs COMMAND and prints "<wall s> <cpu s> <peak RSS KiB>" of that process.
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "common/shared_state.h"
#include "net/http_downloader.h"
#include "platform/crypto.h"
#include "platform/memory.h"
#include "platform/window/headless/window_headless.h"
#include "tests/support/status_dialog.h"

namespace {

using kestrel::test::kProgressId;
using kestrel::test::kStatusId;
constexpr unsigned kDone = platform::kUserMessage + 1;

class FetchDialog final : public platform::DialogHandler {
 public:
  FetchDialog(platform::HeadlessHost& host, std::string url, bool withWindow, bool verify)
      : m_host(host), m_url(std::move(url)), m_withWindow(withWindow), m_verify(verify) {}

  bool OnInitDialog() override {
    m_worker = std::thread([this] {
      {
        // Closing the session still sends status texts: it must end while the dialog pumps.
        CHttpDownloader downloader;
        const platform::Window status = m_withWindow ? platform::Window(&m_host, kStatusId) : platform::Window();
        const platform::Window progress = m_withWindow ? platform::Window(&m_host, kProgressId) : platform::Window();
        std::optional<platform::crypto::Sha256> hasher;
        if (m_verify) hasher.emplace();
        m_result = downloader.DownloadToMemory(m_url, m_data, nullptr, status, progress, 0, hasher ? &*hasher : nullptr);
        if (hasher) m_digest = hasher->Finish();
      }
      m_host.PostMessage(kDone, 0, 0);
    });
    return true;
  }
  void OnMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    if (message != kDone) return;
    m_worker.join();
    m_host.EndDialog(0);
  }

  bool m_result = false;
  std::string m_data;
  platform::crypto::Digest m_digest{};

 private:
  platform::HeadlessHost& m_host;
  std::string m_url;
  bool m_withWindow;
  bool m_verify;
  std::thread m_worker;
};

std::string Hex(const platform::crypto::Digest& digest) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

int Fetch(const std::string& url, std::size_t size, bool withWindow, const char* sha256) {
  const platform::http::GlobalInit client;
  g_dBytesExpected = static_cast<double>(size);
  const platform::DialogTemplate dialog = kestrel::test::StatusDialog({.caption = "download_bench"});
  // The worker's status texts and progress reach the dialog latest value wins, as the
  // product's window hosts deliver them.
  platform::HeadlessHost host(platform::HeadlessHost::Updates::LatestValueWins);
  FetchDialog fetch(host, url, withWindow, sha256 != nullptr);
  host.RunModal(dialog, fetch);
  if (!fetch.m_result || fetch.m_data.size() != size) {
    std::fprintf(stderr, "download_bench: got %zu bytes, result %d\n", fetch.m_data.size(), fetch.m_result);
    return 1;
  }
  if (sha256 && Hex(fetch.m_digest) != sha256) {
    std::fprintf(stderr, "download_bench: SHA-256 %s, expected %s\n", Hex(fetch.m_digest).c_str(), sha256);
    return 1;
  }
  return 0;
}

std::size_t AppendPiece(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

int Floor(const std::string& url, std::size_t size) {
  const platform::http::GlobalInit client;
  std::string body;
  body.reserve(size);
  const platform::PagePreparer pagesAhead(body.data(), body.capacity());
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return 1;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendPiece);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 100L * 1024);  // as the curl tool and our client
  const CURLcode result = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (result != CURLE_OK || body.size() != size) {
    std::fprintf(stderr, "download_bench: got %zu bytes, %s\n", body.size(), curl_easy_strerror(result));
    return 1;
  }
  return 0;
}

int Hash(std::size_t size) {
  constexpr std::size_t kPiece = 256 << 10;
  std::string body(size, '\x5a');  // written, so every page is in memory before the clock starts
  platform::crypto::Sha256 hasher;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < size; at += kPiece) hasher.Update(body.data() + at, std::min(kPiece, size - at));
  static_cast<void>(hasher.Finish());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f\n", seconds);
  return 0;
}

int Measure(char** command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 2;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  std::printf("%.4f %.4f %ld\n", wall, seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "fetch") == 0) {
    const bool withWindow = argc < 5 || std::strcmp(argv[4], "plain") != 0;
    return Fetch(argv[2], std::strtoull(argv[3], nullptr, 10), withWindow, argc >= 6 ? argv[5] : nullptr);
  }
  if (argc >= 4 && std::strcmp(argv[1], "floor") == 0) return Floor(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc >= 3 && std::strcmp(argv[1], "hash") == 0) return Hash(std::strtoull(argv[2], nullptr, 10));
  if (argc >= 3 && std::strcmp(argv[1], "measure") == 0) return Measure(argv + 2);
  std::fprintf(stderr,
               "usage: download_bench fetch URL SIZE [window|plain] [SHA256] | floor URL SIZE | hash SIZE |\n"
               "       measure COMMAND [ARG...]\n");
  return 2;
}
