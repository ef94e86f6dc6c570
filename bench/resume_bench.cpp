// Bytes transferred when a package download is cut off once at 90 %, with and without
// continuing on the next mirror, in one run. Two loopback mirrors serve the package: the
// first closes the connection after 90 % of the body, the second serves ranges. Each policy
// is run as the setup worker runs it, probe and download per mirror, with the downloader:
//   from the start  every mirror from byte 0 (a list without a signed block, as always)
//   continued       the second mirror asked for the rest only (a signed list)
// and the body bytes both mirrors sent are counted, probes included.
//   resume_bench [SIZE]     SIZE defaults to 200000000
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/shared_state.h"
#include "net/http_downloader.h"
#include "platform/crypto.h"
#include "tests/support/http_test_server.h"

namespace {

using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;

struct Outcome {
  bool whole = false;
  std::uint64_t bytesSent = 0;
  double seconds = 0;
};

// Probe and download as one attempt of the setup worker; `download` reads the body.
template <typename Download>
void Attempt(CHttpDownloader& downloader, const std::string& url, Download download) {
  std::string lastModified;
  std::uint32_t length = 0;
  std::uint32_t status = 0;
  if (downloader.ProbeUrl(url, lastModified, length, status, nullptr, {})) download(url);
}

Outcome Run(const HttpTestServer& cutting, const HttpTestServer& serving, bool continued, const std::string& package) {
  const std::uint64_t before = cutting.BodyBytesSent() + serving.BodyBytesSent();
  const auto start = std::chrono::steady_clock::now();
  CHttpDownloader downloader;
  g_dBytesExpected = static_cast<double>(package.size());
  std::string body;
  platform::crypto::Sha256 hasher;
  bool whole = false;
  for (const HttpTestServer* mirror : {&cutting, &serving}) {
    Attempt(downloader, mirror->Url("/q/Setup_FREE.exe"), [&](const std::string& url) {
      if (continued) {
        whole = downloader.ContinueDownload(url, body, static_cast<std::uint32_t>(package.size()), {}, {}, hasher);
      } else {
        whole = downloader.DownloadToMemory(url, body, nullptr, {}, {}, 0, &hasher);
      }
    });
    if (whole) break;
    if (!continued) hasher = platform::crypto::Sha256();
  }
  Outcome outcome;
  outcome.whole = whole && body.size() == package.size() && hasher.Finish() == platform::crypto::Sha256Of(package);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.bytesSent = cutting.BodyBytesSent() + serving.BodyBytesSent() - before;
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000'000;
  const platform::http::GlobalInit client;
  std::string package(size, '\0');
  for (std::size_t i = 0; i < size; ++i) package[i] = static_cast<char>((i * 7919) >> 3);

  HttpTestServer cutting;
  HttpReply cut = HttpReply::Ok(package);
  cut.closeAfter = size / 10 * 9;
  cutting.Serve("/q/Setup_FREE.exe", cut);
  HttpTestServer serving;
  HttpReply ranges = HttpReply::Ok(package);
  ranges.servesRanges = true;
  serving.Serve("/q/Setup_FREE.exe", ranges);

  const Outcome fromStart = Run(cutting, serving, false, package);
  const Outcome continued = Run(cutting, serving, true, package);
  if (!fromStart.whole || !continued.whole) {
    std::fprintf(stderr, "resume_bench: a run did not end with the whole package\n");
    return 1;
  }
  std::printf("%zu-byte package, first mirror cut at 90 %% once, second mirror serving ranges\n", size);
  std::printf("%-36s %14s %9s\n", "", "bytes sent", "wall s");
  std::printf("%-36s %14llu %9.3f\n", "every mirror from the start (today)", static_cast<unsigned long long>(fromStart.bytesSent),
              fromStart.seconds);
  std::printf("%-36s %14llu %9.3f\n", "continued on the next mirror", static_cast<unsigned long long>(continued.bytesSent),
              continued.seconds);
  std::printf("bytes sent, today / continued: %.2f\n",
              static_cast<double>(fromStart.bytesSent) / static_cast<double>(continued.bytesSent));
  return 0;
}
