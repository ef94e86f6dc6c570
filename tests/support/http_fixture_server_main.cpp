// The loopback server of the Windows build's HTTP tests, which run under Wine and so cannot host
// the in-process server: one scripted reply per path, as tests/platform/win32/http_wininet_test.cpp
// and tests/platform/http_range_test.cpp (on every build) expect them, and the requests it
// received under /requests. Prints "KESTREL_TEST_HTTP=127.0.0.1:<port>" and
// "KESTREL_TEST_REFUSED_PORT=<port>", then serves until standard input closes.
#include <unistd.h>

#include <iostream>
#include <string>

#include "tests/support/http_test_server.h"

namespace {

using kestrel::test::HttpReply;

// 1 MiB of bytes that differ from their neighbours, so that a lost or doubled block shows.
std::string Pattern() {
  std::string body(1 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

HttpReply Ranged() {
  HttpReply reply = HttpReply::Ok(Pattern());
  reply.servesRanges = true;
  return reply;
}

HttpReply Closing(HttpReply reply) {
  reply.end = HttpReply::End::Close;
  return reply;
}

HttpReply WithLength(std::string body, std::string contentLength, HttpReply::End end = HttpReply::End::Close) {
  HttpReply reply = HttpReply::Ok(std::move(body));
  reply.contentLength = std::move(contentLength);
  reply.end = end;
  return reply;
}

}  // namespace

int main() {
  kestrel::test::HttpTestServer server;
  server.Serve("/body", HttpReply::Ok(Pattern()));
  server.Serve("/empty", HttpReply::Ok(""));
  HttpReply noLength = HttpReply::Ok("no length");
  noLength.noContentLength = true;
  noLength.end = HttpReply::End::Close;
  server.Serve("/no-length", noLength);
  server.Serve("/over-4gib", WithLength("tiny", "4294967296"));
  server.Serve("/non-numeric", WithLength("tiny", "4x"));
  HttpReply twoLengths = HttpReply::Ok("tiny");
  twoLengths.headers.push_back("Content-Length: 5");
  twoLengths.end = HttpReply::End::Close;
  server.Serve("/two-lengths", twoLengths);
  server.Serve("/shorter", WithLength(std::string(50, 's'), "100"));
  server.Serve("/longer", WithLength(std::string(20, 'l'), "10"));
  server.Serve("/redirect", HttpReply::Redirect("/body"));
  HttpReply stall = HttpReply::Ok(std::string(4096, 'w'));
  stall.holdAfter = 1000;
  server.Serve("/stall", stall);
  HttpReply silent = HttpReply::Ok("late");
  silent.holdBeforeHeaders = true;
  server.Serve("/silent", silent);
  HttpReply reset = HttpReply::Ok(std::string(100000, 'r'));
  reset.resetAfter = 1000;
  server.Serve("/reset", reset);

  // Byte ranges: served, ignored, cut off part way (a part shorter than the cut arrives whole),
  // behind a redirect, refused, failed, and a part that says it is another. Each closes its
  // connection: WinINet pools connections across sessions, and the tests that use these share a
  // process with tests that count on a fresh one.
  server.Serve("/ranged", Closing(Ranged()));
  server.Serve("/range-ignored", Closing(HttpReply::Ok(Pattern())));
  HttpReply cut = Closing(Ranged());
  cut.closeAfter = 700'000;
  server.Serve("/ranged-cut", cut);
  server.Serve("/ranged-redirect", Closing(HttpReply::Redirect("/ranged")));
  HttpReply refused = Closing({});
  refused.status = 416;
  refused.headers.push_back("Content-Range: bytes */" + std::to_string(Pattern().size()));
  server.Serve("/range-refused", refused);
  HttpReply failed = Closing({});
  failed.status = 500;
  failed.body = "failed";
  server.Serve("/range-failed", failed);
  HttpReply misplaced = Closing(Ranged());
  misplaced.contentRange = "bytes 0-1048575/1048576";
  server.Serve("/range-misplaced", misplaced);
  server.ServeRequestLog("/requests");

  std::cout << "KESTREL_TEST_HTTP=127.0.0.1:" << server.Port() << "\n"
            << "KESTREL_TEST_REFUSED_PORT=" << kestrel::test::HttpTestServer::RefusedPort() << std::endl;
  char ignored[256];
  while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
  return 0;
}
