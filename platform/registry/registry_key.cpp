/*
 * Case-folds names and serves reads from an open Key. A Key's values are a snapshot loaded through
 * TheRegistry() when it is opened.
 */
#include "platform/registry.h"

#include <cstring>

namespace platform::registry {

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII letters are folded; other bytes, including UTF-8 sequences, are left as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

long Key::Open(Root root, std::string_view subKey) {
  m_values = TheRegistry().LoadKey(root, subKey);
  return m_values ? error::kSuccess : error::kFileNotFound;
}

long Key::QueryValue(const char* valueName, void* data, std::uint32_t* size) const {
  if (!m_values) return error::kInvalidHandle;
  // Data without a size to bound it is refused.
  if (data && !size) return error::kInvalidParameter;
  const auto value = m_values->find(LowerCase(valueName ? valueName : ""));
  if (value == m_values->end()) return error::kFileNotFound;
  const std::vector<std::uint8_t>& bytes = value->second;
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  if (data) {
    // For example, a six-byte value with *size 4 gives kMoreData and sets *size to 6, copying
    // nothing.
    if (*size < needed) {
      *size = needed;
      return error::kMoreData;
    }
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  }
  if (size) *size = needed;
  return error::kSuccess;
}

}  // namespace platform::registry
