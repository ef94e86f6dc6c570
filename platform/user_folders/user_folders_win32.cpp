// Windows: the user's local application data, %LOCALAPPDATA%\Kestrel; it does not roam, as
// logs of this machine's runs should not.
#include "platform/user_folders.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

#include <shlobj.h>

namespace platform {

std::string StateFolder() {
  wchar_t* folder = nullptr;
  const bool found = SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder));
  const std::string path = found && folder ? win32::WideToUtf8(folder) : std::string();
  ::CoTaskMemFree(folder);
  return path.empty() ? path : path + "\\Kestrel";
}

}  // namespace platform
