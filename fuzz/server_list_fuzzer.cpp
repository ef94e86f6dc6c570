// Any text a server may send: parsing never crashes, every entry comes from a line that holds
// "http://", and no line yields more than nine entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/mirror_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CMirrorList list(text);
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  if (list.Mirrors().size() > 9 * lines) std::abort();
  for (const std::string& prefix : list.Mirrors()) {
    bool fromHttpLine = false;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      if (line.find("http://") == std::string::npos) break;
      std::erase(line, '\r');
      if (line.size() >= 2 && line.substr(2) == prefix) fromHttpLine = true;
    }
    if (!fromHttpLine) std::abort();
  }
  while (!list.GetNextUrl().empty()) {
  }
  if (!list.Mirrors().empty()) std::abort();
  return 0;
}
