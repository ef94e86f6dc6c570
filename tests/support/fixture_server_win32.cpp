#include "tests/support/fixture_server.h"

#include <cstdlib>

namespace kestrel::test {

// Under Wine the server runs as a Linux process beside the emulator: scripts/test starts it.
std::string FixtureServerAddress() {
  const char* address = std::getenv("KESTREL_TEST_HTTP");
  return address ? address : "";
}

}  // namespace kestrel::test
