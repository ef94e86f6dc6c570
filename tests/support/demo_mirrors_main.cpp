// Local stand-ins for the product server and three mirrors, for the demo and the program's
// end-to-end tests: a dead mirror, one offering a package that is too small, and a good one
// offering a small script padded to a package's size. The list is weighted so that the
// mirrors are always tried in that order, whatever the current second.
//
// Prints "KESTREL_SERVER_HOST=127.0.0.1:<port>" and serves until standard input closes.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "tests/support/http_test_server.h"

namespace {

const char kListPath[] = "/misc/live_update/Kestrel/SetupServers.txt";
const char kReloadPath[] = "/misc/live_update/Kestrel/reload_page_free.html";
const char kPackagePath[] = "/quillon/Setup_FREE.exe";
constexpr std::size_t kPackageSize = 1'500'000;
constexpr std::size_t kTooSmall = 999'999;
constexpr std::size_t kBytesPerSecond = 600'000;  // slow enough to watch the progress

// A shell script that announces itself, padded with a comment line to `size` bytes.
std::string Package(std::size_t size) {
  std::string script =
      "#!/bin/sh\n"
      "echo 'Quillon setup started (demo package).'\n"
      "exit 0\n"
      "#";
  script.resize(size - 1, 'Q');
  return script + "\n";
}

std::string MirrorLines(int weightLines, const std::string& prefix) {
  std::string lines;
  for (int i = 0; i < weightLines; ++i) lines += "9 " + prefix + "\r\n";
  return lines;
}

}  // namespace

int main() {
  using kestrel::test::HttpReply;
  using kestrel::test::HttpTestServer;
  HttpTestServer product;
  HttpTestServer smallMirror;
  HttpTestServer goodMirror;
  const std::string dead = "http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/quillon/";

  // 63 entries of the dead mirror come first, so one of them is chosen at any second; then 63
  // of the small one; the good one last.
  const std::string list = MirrorLines(7, dead) + MirrorLines(7, smallMirror.Url("/quillon/")) +
                           MirrorLines(1, goodMirror.Url("/quillon/")) + "*EOF*\r\n";
  product.Serve(kListPath, HttpReply::Ok(list));
  product.Serve(kReloadPath, HttpReply::Ok("<html><body>Download Quillon by hand here.</body></html>"));
  smallMirror.Serve(kPackagePath, HttpReply::Ok(Package(kTooSmall)));
  HttpReply good = HttpReply::Ok(Package(kPackageSize));
  good.bytesPerSecond = kBytesPerSecond;
  goodMirror.Serve(kPackagePath, good);

  std::cout << "KESTREL_SERVER_HOST=127.0.0.1:" << product.Port() << std::endl;
  char ignored[256];
  while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
  return 0;
}
