// The registry: open a key under a root, query a value's bytes with the size protocol, close;
// and set a per-user number. Results are the platform's error codes. Keys come from
// TheRegistry(), which tests can replace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/reg_file.h"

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

// Where keys come from. The per-user keys are the file
// ${XDG_CONFIG_HOME:-~/.config}/kestrel/registry.reg (regedit export format), read afresh at
// every open, and written whole by a write: a new file beside it, then renamed over it, so a
// reader sees the old file or the new one and never a part. HKEY_CLASSES_ROOT\http\shell\open\command comes from that file when it holds the
// key, else from the desktop's default browser.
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
