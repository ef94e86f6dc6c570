// The registry: open a key under a root, query a value's bytes with the size protocol, close;
// and set a per-user number. Results are the registry's error codes, the same on every back end.
// Keys come from TheRegistry(), which tests can replace.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Root { kCurrentUser, kClassesRoot };

namespace error {
inline constexpr long kSuccess = 0;
inline constexpr long kFileNotFound = 2;
inline constexpr long kAccessDenied = 5;
inline constexpr long kInvalidHandle = 6;
inline constexpr long kInvalidParameter = 87;
inline constexpr long kMoreData = 234;
}  // namespace error

// A key's values: value name in lower case ("" is the unnamed value) -> the bytes a read
// returns: a string's text and its terminating NUL, a dword's four bytes little-endian, other
// data as stored.
using ValueMap = std::map<std::string, std::vector<std::uint8_t>>;

// Key and value names are not case-sensitive; this is the form they are compared in.
[[nodiscard]] std::string LowerCase(std::string_view text);

// Where keys come from: the user's registry, read afresh at every open and written whole by a
// write (a reader sees the old values or the new ones, never a part), and the desktop's browser
// for HKEY_CLASSES_ROOT\http\shell\open\command (each back end says where it keeps them).
class Registry {
 public:
  virtual ~Registry() = default;
  // The values of the key, or nothing when it does not exist. Key names are not case-sensitive.
  [[nodiscard]] virtual std::optional<ValueMap> LoadKey(Root root, std::string_view subKey) = 0;
  // Sets a dword value under HKEY_CURRENT_USER, creating the key when needed and keeping
  // everything else the store holds. kSuccess, kAccessDenied for another root or a store that
  // cannot be written (or safely edited), another error code otherwise.
  [[nodiscard]] virtual long SetDwordValue(Root root, std::string_view subKey, std::string_view valueName,
                                           std::uint32_t value) = 0;
};

Registry& TheRegistry();

// Installs a registry for the lifetime of this object (tests only; not thread-safe to swap
// while other threads use the registry).
class ScopedRegistryOverride {
 public:
  explicit ScopedRegistryOverride(Registry& registry);
  ~ScopedRegistryOverride();
  ScopedRegistryOverride(const ScopedRegistryOverride&) = delete;
  ScopedRegistryOverride& operator=(const ScopedRegistryOverride&) = delete;

 private:
  Registry* m_previous;
};

// An open key. It holds what the key held when it was opened; closing (or destroying) it
// releases that.
class Key {
 public:
  Key() = default;

  // kSuccess, or kFileNotFound when the key does not exist. Closes what was open before.
  [[nodiscard]] long Open(Root root, std::string_view subKey);

  // The value's bytes. `valueName` nullptr or "" is the unnamed value. With `data` nullptr
  // only the size is reported. When `*size` is smaller than the value, nothing is copied and
  // the result is kMoreData; `*size` is set to the value's size in every successful case and
  // with kMoreData.
  [[nodiscard]] long QueryValue(const char* valueName, void* data, std::uint32_t* size) const;

  void Close() { m_values.reset(); }
  [[nodiscard]] bool IsOpen() const { return m_values.has_value(); }

 private:
  std::optional<ValueMap> m_values;
};

}  // namespace platform::registry
