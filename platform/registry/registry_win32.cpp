/*
 * Windows back end of the registry. SystemRegistry reads every value of a key into a ValueMap,
 * with names lower-cased and strings converted to UTF-8, and writes dwords under
 * HKEY_CURRENT_USER. g_registry points at it until a ScopedRegistryOverride swaps in another.
 */
#include <cstring>
#include <vector>

#include "platform/registry.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform::registry {
namespace {

class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (m_key) ::RegCloseKey(m_key);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  // Gives the call the slot to fill; the destructor closes whatever handle ends up there.
  HKEY* Receive() { return &m_key; }
  [[nodiscard]] HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// Expandable strings are converted too, but not expanded.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// A text value as this side's strings are: UTF-8 with its terminating NUL.
std::vector<std::uint8_t> TextBytes(const std::vector<BYTE>& data) {
  // An odd trailing byte is dropped by the division, and the text stops at the first NUL. For
  // example, the six bytes of "hi" plus its NUL give 'h' 'i' 0.
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  if (const std::size_t end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
  const std::string narrow = win32::WideToUtf8(text);
  std::vector<std::uint8_t> bytes(narrow.begin(), narrow.end());
  bytes.push_back(0);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> ReadValue(HKEY key, const std::wstring& name) {
  DWORD type = 0;
  DWORD size = 0;
  std::vector<BYTE> data;
  LONG result = ERROR_MORE_DATA;
  // The value may grow between the two calls: ask again until it fits.
  while (result == ERROR_MORE_DATA) {
    // Each pass asks for the size first, then reads into a buffer of that size. A failure on
    // either call gives nothing.
    result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
  }
  if (result != ERROR_SUCCESS) return std::nullopt;
  // The second call may report fewer bytes than the first.
  data.resize(size);
  if (IsText(type)) return TextBytes(data);
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

// The key's values, read through the registry's own calls.
class SystemRegistry final : public Registry {
 public:
  std::optional<ValueMap> LoadKey(Root root, std::string_view subKey) override {
    const HKEY top = root == Root::kCurrentUser ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
    OpenKey key;
    if (::RegOpenKeyExW(top, win32::Utf8ToWide(subKey).c_str(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    DWORD longestName = 0;
    if (::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                           nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    ValueMap values;
    // The longest-name count leaves out the NUL, hence one more.
    std::wstring name(longestName + 1, L'\0');
    for (DWORD index = 0;; ++index) {
      DWORD length = static_cast<DWORD>(name.size());
      const LONG result = ::RegEnumValueW(key.Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      // Enumeration ends at the first failure, normally when the index passes the last value.
      if (result != ERROR_SUCCESS) break;
      const std::wstring valueName(name.data(), length);
      // A value that cannot be read is left out rather than failing the whole key.
      if (auto bytes = ReadValue(key.Get(), valueName)) {
        values[LowerCase(win32::WideToUtf8(valueName))] = std::move(*bytes);
      }
    }
    return values;
  }

  // The registry's own error codes are the contract's.
  long SetDwordValue(Root root, std::string_view subKey, std::string_view valueName, std::uint32_t value) override {
    if (root != Root::kCurrentUser) return error::kAccessDenied;
    OpenKey key;
    // Opens the key, creating it and any missing parents when needed.
    const LONG created = ::RegCreateKeyExW(HKEY_CURRENT_USER, win32::Utf8ToWide(subKey).c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.Receive(), nullptr);
    if (created != ERROR_SUCCESS) return created;
    const DWORD data = value;
    return ::RegSetValueExW(key.Get(), win32::Utf8ToWide(valueName).c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&data), sizeof data);
  }
};

SystemRegistry g_systemRegistry;
Registry* g_registry = &g_systemRegistry;

}  // namespace

Registry& TheRegistry() { return *g_registry; }

ScopedRegistryOverride::ScopedRegistryOverride(Registry& registry) : m_previous(g_registry) { g_registry = &registry; }
// Restores the previous registry, so nested overrides unwind in reverse order.
ScopedRegistryOverride::~ScopedRegistryOverride() { g_registry = m_previous; }

}  // namespace platform::registry
