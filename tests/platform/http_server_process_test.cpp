// The loopback test server as a process of its own (tests/support/http_test_server_main.cpp):
// the port handshake, replies scripted from a file and from standard input, one answer line
// per command, and its end when its input closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/http.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

namespace {

using kestrel::test::ChildProcess;
using kestrel::test::Sandbox;

// Opens url in a session of its own, sets status (0 when the reply has none) and returns the whole
// body. client is declared first, so it outlives the session and the file.
std::string Fetch(const std::string& url, std::uint32_t& status) {
  const platform::http::GlobalInit client;
  platform::http::Session session("KestrelTest", 1);
  const auto file = session.OpenUrl(url, 1, 0);
  status = file->QueryStatusCode().value_or(0);
  std::string body;
  char block[2048];
  while (const std::size_t count = file->Read(block, sizeof block)) body.append(block, count);
  return body;
}

TEST(HttpTestServerProcess, AnnouncesItsPortAndServesWhatItIsTold) {
  const Sandbox sandbox;
  const std::string script = sandbox.Write("script", "# replies known before the test starts\nserve /scripted body=from%20a%20file\n");
  const std::string portFile = sandbox.File("port");
  ChildProcess server(KESTREL_HTTP_TEST_SERVER, {"--port-file", portFile, "--script", script}, {});

  ASSERT_TRUE(server.WaitForOutput("\n")) << server.Output();
  ASSERT_TRUE(server.Output().starts_with("PORT ")) << server.Output();
  // The port is the text between "PORT " (5 characters) and the first newline: "PORT 40123\n"
  // gives "40123".
  const std::string port = server.Output().substr(5, server.Output().find('\n') - 5);
  // The port file must hold the same number followed by one newline.
  EXPECT_EQ(Sandbox::Read(portFile), port + "\n");
  const std::string base = "http://127.0.0.1:" + port;

  server.WriteInput("serve /told status=201 body=hello%20there\n");
  // Waiting for OK ensures the reply is in place before it is fetched.
  ASSERT_TRUE(server.WaitForOutput("OK\n")) << server.Output();
  std::uint32_t status = 0;
  EXPECT_EQ(Fetch(base + "/told", status), "hello there");
  EXPECT_EQ(status, 201u);
  EXPECT_EQ(Fetch(base + "/scripted", status), "from a file");
  EXPECT_EQ(status, 200u);
  Fetch(base + "/unscripted", status);
  EXPECT_EQ(status, 404u);

  // Four commands in one write, answered one line each in order. The first is the count of
  // requests so far (three fetches), then one error each for an unknown command, a bad percent
  // escape and a path without a leading slash.
  server.WriteInput("requests\nbogus\nserve /bad body=%zz\nserve no-slash\n");
  EXPECT_TRUE(server.WaitForOutput("OK 3\nERROR unknown command: bogus\nERROR not understood: body=%zz\n"
                                   "ERROR serve needs a path starting with /\n"))
      << server.Output();
  // Closing standard input ends the server, which must exit with status 0.
  server.CloseInput();
  EXPECT_EQ(server.WaitForExit(), 0);
}

}  // namespace
