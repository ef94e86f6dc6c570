// The product server's two addresses. The host is fixed at build time; KESTREL_SERVER_HOST in
// the environment overrides it (staging, tests, the demo).
#pragma once

#include <string>

std::string GetServerHost();
std::string GetServerListUrl();
std::string GetReloadPageUrl();
