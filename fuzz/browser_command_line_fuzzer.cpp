// Any registered browser command and URL (split at the first newline): the command line is
// built without overrunning its buffers, holds no NUL, stays within the limit, and is either
// empty (does not fit) or holds the URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/open_url.h"

std::string g_strBrowserCommand;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string command = input.substr(0, newline);
  const std::string url = newline == std::string::npos ? std::string() : input.substr(newline + 1);

  std::string line = "previous";
  BuildBrowserCommandLine(command, url, line);
  if (line.size() >= kBrowserCommandLineLimit) std::abort();
  if (line.find('\0') != std::string::npos) std::abort();
  if (!line.empty() && line.find(url.c_str()) == std::string::npos) std::abort();
  return 0;
}
