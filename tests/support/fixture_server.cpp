/*
 * Finds the fixture server's address. It is read from the environment, or else found by starting
 * the server as a child process once and reading the first line it prints.
 */
#include "tests/support/fixture_server.h"

#include <cstdlib>

#include "tests/support/child_process.h"

namespace kestrel::test {

std::string FixtureServerAddress() {
  if (const char* address = std::getenv("KESTREL_TEST_HTTP")) return address;
  // These function-local statics mean the child starts on the first call and lives until the
  // program exits. Later calls reuse the address read once.
  static ChildProcess server(KESTREL_HTTP_FIXTURE_SERVER, {}, {});
  static const std::string started = [] {
    // Its first line: "KESTREL_TEST_HTTP=127.0.0.1:<port>".
    const std::string prefix = "KESTREL_TEST_HTTP=";
    // A missing first line, or one without the prefix, yields an empty address, and that empty
    // address is cached for every later call.
    if (!server.WaitForOutput("\n") || !server.Output().starts_with(prefix)) return std::string();
    return server.Output().substr(prefix.size(), server.Output().find('\n') - prefix.size());
  }();
  return started;
}

}  // namespace kestrel::test
