/*
 * Joins one server host with a fixed path to form the server list and reload page addresses.
 */
#include "common/builtin_urls.h"

#include <cstdlib>

namespace {
const char kPathPrefix[] = "/misc/live_update/Kestrel/";
}

std::string GetServerHost() {
  const char* host = std::getenv("KESTREL_SERVER_HOST");
  // A variable that is set but empty falls back to the build-time host.
  return host && *host ? std::string(host) : std::string(KESTREL_SERVER_HOST);
}

std::string GetServerListUrl() { return "http://" + GetServerHost() + kPathPrefix + "SetupServers.txt"; }

std::string GetReloadPageUrl() { return "http://" + GetServerHost() + kPathPrefix + "reload_page_free.html"; }
