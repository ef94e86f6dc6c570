// Local stand-ins for the product server and three mirrors, for the demo and the program's
// end-to-end tests: a dead mirror, one offering a package that is too small, and a good one
// offering a small script padded to a package's size. The list is weighted so that the
// mirrors are always tried in that order, whatever the current second.
//
// Prints "KESTREL_SERVER_HOST=127.0.0.1:<port>" and serves until standard input closes.
//
// With "--sign-in DIR" (for a program built with keys) a fourth mirror comes before the good
// one, offering a package of the right size that is not the publisher's; the list (still
// unsigned) and the publisher's package are written to DIR as SetupServers.txt and
// Setup_FREE.exe, and the list is served only once a line on standard input says that
// DIR/SetupServers.txt now holds the signed list.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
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
std::string Package(std::size_t size, const char* says = "Quillon setup started (demo package).") {
  std::string script = std::string("#!/bin/sh\necho '") + says + "'\nexit 0\n#";
  script.resize(size - 1, 'Q');
  return script + "\n";
}

std::string MirrorLines(int weightLines, const std::string& prefix) {
  std::string lines;
  for (int i = 0; i < weightLines; ++i) lines += "9 " + prefix + "\r\n";
  return lines;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ostringstream content;
  content << std::ifstream(path, std::ios::binary).rdbuf();
  return content.str();
}

}  // namespace

int main(int argc, char** argv) {
  using kestrel::test::HttpReply;
  using kestrel::test::HttpTestServer;
  const char* signDir = argc == 3 && std::strcmp(argv[1], "--sign-in") == 0 ? argv[2] : nullptr;
  HttpTestServer product;
  HttpTestServer smallMirror;
  HttpTestServer otherPackageMirror;
  HttpTestServer goodMirror;
  const std::string dead = "http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/quillon/";

  // 63 entries of the dead mirror come first, so one of them is chosen at any second; then 63
  // of the small one (and of the one with another package); the good one last.
  std::string list = MirrorLines(7, dead) + MirrorLines(7, smallMirror.Url("/quillon/"));
  if (signDir) list += MirrorLines(7, otherPackageMirror.Url("/quillon/"));
  list += MirrorLines(1, goodMirror.Url("/quillon/")) + "*EOF*\r\n";
  product.Serve(kReloadPath, HttpReply::Ok("<html><body>Download Quillon by hand here.</body></html>"));
  smallMirror.Serve(kPackagePath, HttpReply::Ok(Package(kTooSmall)));
  otherPackageMirror.Serve(kPackagePath, HttpReply::Ok(Package(kPackageSize, "Not the publisher's package!")));
  HttpReply good = HttpReply::Ok(Package(kPackageSize));
  good.bytesPerSecond = kBytesPerSecond;
  goodMirror.Serve(kPackagePath, good);

  if (signDir) {
    WriteFile(std::string(signDir) + "/SetupServers.txt", list);
    WriteFile(std::string(signDir) + "/Setup_FREE.exe", Package(kPackageSize));
  } else {
    product.Serve(kListPath, HttpReply::Ok(list));
  }
  std::cout << "KESTREL_SERVER_HOST=127.0.0.1:" << product.Port() << std::endl;
  if (signDir) {
    std::string signedLine;
    if (!std::getline(std::cin, signedLine)) return 0;
    product.Serve(kListPath, HttpReply::Ok(ReadFile(std::string(signDir) + "/SetupServers.txt")));
  }
  char ignored[256];
  while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
  return 0;
}
