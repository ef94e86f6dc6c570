/*
 * Implements the shell on Windows: Open calls ShellExecuteW, looked up in shell32.dll afresh for
 * each call, and WinExec calls CreateProcessW with the show command in its startup info, mapping
 * failures into the WinExec error range. A process-wide pointer selects the shell TheShell
 * returns; ScopedShellOverride swaps it and puts back the previous one when destroyed, so nested
 * overrides must end in reverse order.
 */
#include <string>

#include "platform/shell.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

using namespace shell_result;

using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                                int);

// shell32.dll, loaded for one call and released after it, as the shell may be missing.
class Shell32 {
 public:
  Shell32() : m_module(::LoadLibraryW(L"shell32.dll")) {}
  ~Shell32() {
    if (m_module) ::FreeLibrary(m_module);
  }
  Shell32(const Shell32&) = delete;
  Shell32& operator=(const Shell32&) = delete;

  [[nodiscard]] ShellExecuteFunction ShellExecute() const {
    if (!m_module) return nullptr;
    // Null when the library did not load or lacks the export, which Open reports as
    // kOutOfResources.
    return reinterpret_cast<ShellExecuteFunction>(reinterpret_cast<void*>(::GetProcAddress(m_module, "ShellExecuteW")));
  }

 private:
  HMODULE m_module;
};

// WinExec's error range for the reason CreateProcess gave.
std::uint32_t ResultOfFailedStart(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return kAccessDenied;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return kBadFormat;
    default:
      return kOutOfResources;
  }
}

class SystemShell final : public Shell {
 public:
  std::intptr_t Open(const std::string& fileOrUrl, int show) override {
    const Shell32 shell32;
    const ShellExecuteFunction shellExecute = shell32.ShellExecute();
    if (!shellExecute) return kOutOfResources;
    // c_str() makes the target end at its first NUL byte, as the command line does in WinExec.
    const std::wstring target = win32::Utf8ToWide(fileOrUrl.c_str());
    // ShellExecuteW's HINSTANCE is a result code rather than a handle: above 32 on success,
    // otherwise one of the small error codes the shell_result constants mirror.
    return reinterpret_cast<std::intptr_t>(shellExecute(nullptr, L"open", target.c_str(), nullptr, nullptr, show));
  }

  // WinExec itself takes only the ANSI code page; CreateProcessW with the same command line
  // and show command does what it does for every name.
  std::uint32_t WinExec(const std::string& commandLine, int show) override {
    // A writable copy, since CreateProcessW may modify the command line buffer it is given.
    std::wstring line = win32::Utf8ToWide(commandLine.c_str());
    if (line.empty()) return kFileNotFound;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION process{};
    // With no application name, CreateProcessW takes the program from the first token of the line
    // and searches for it as Windows does; FALSE passes none of our handles on.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      return ResultOfFailedStart(::GetLastError());
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Both handles are closed straight away because the started program is never waited for.
    return kStarted;
  }

  // The library is loaded only for this check and released again when the temporary goes out of
  // scope.
  bool HasOpener() override { return Shell32().ShellExecute() != nullptr; }
};

SystemShell g_systemShell;
Shell* g_shell = &g_systemShell;

}  // namespace

Shell& TheShell() { return *g_shell; }

ScopedShellOverride::ScopedShellOverride(Shell& shell) : m_previous(g_shell) { g_shell = &shell; }
ScopedShellOverride::~ScopedShellOverride() { g_shell = m_previous; }

}  // namespace platform
