// The loopback fixture server (http_fixture_server_main.cpp), for the HTTP tests that run on
// every build, each against its own back end.
#pragma once

#include <string>

namespace kestrel::test {

// "127.0.0.1:<port>" of the fixture server, or empty when there is none. Where a runner started
// it (beside Wine) the environment names it (KESTREL_TEST_HTTP); otherwise the first call starts
// it, for the rest of the test program's life.
[[nodiscard]] std::string FixtureServerAddress();

}  // namespace kestrel::test
