#include "platform/locale.h"

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

using GetUserDefaultUILanguageFunction = LANGID(WINAPI*)();

}  // namespace

// Looked up at run time: systems before Windows 2000 lack the function, and then there is no
// UI language to follow.
std::optional<std::uint16_t> UserDefaultUiLanguage() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return std::nullopt;
  const auto get = reinterpret_cast<GetUserDefaultUILanguageFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "GetUserDefaultUILanguage")));
  if (!get) return std::nullopt;
  return static_cast<std::uint16_t>(get());
}

// The back ends read the system's messages as wide text and keep them as UTF-8.
std::string SystemMessageToWindowText(std::string_view message) { return Utf8ToWindowText(message); }

}  // namespace platform
