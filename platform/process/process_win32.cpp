/*
 * Gives the program's name and arguments on Windows. The name is the module file's base name
 * without its last extension. The arguments come from the process's wide command line, converted
 * to UTF-8, and the narrow argv is used only when that command line cannot be split.
 */
#include <string>

#include "platform/process.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

#include <shellapi.h>

namespace platform {

std::string ApplicationName() {
  // Long paths are rare but possible: grow until the name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "Kestrel";
    // When the buffer is too small, the call returns the full buffer size, so a shorter length
    // means the whole path fitted.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return "Kestrel";
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
  if (const std::size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0) name.resize(dot);
  return win32::WideToUtf8(name);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win32::WideToUtf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace platform
