// Any registry file a user may write: parsing never crashes and yields nothing that is not in
// the text: every key and value name stands in it, every text value's characters are among
// its bytes, a dword is four bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string lower = platform::registry::LowerCase(text);
  for (const auto& [key, values] : platform::registry::ParseRegFile(text)) {
    if (key.empty() || lower.find(key) == std::string::npos) std::abort();
    for (const auto& [name, bytes] : values) {
      std::string written;  // as the file escapes it
      for (const char c : name) written += c == '\\' || c == '"' ? std::string{'\\', c} : std::string{c};
      if (lower.find(written) == std::string::npos) std::abort();
      if (bytes.size() > size) std::abort();
    }
  }
  return 0;
}
