// A windowed program started from a command prompt has no console and, unless redirected, no
// standard output or error: what it prints would show nowhere. The prompt's console is the
// parent's; joining it makes the program's text reach the user who typed the command.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

UINT g_startingCodePage = 0;

// A handle the program was given (a file, a pipe, a device such as NUL, a console) is kept.
bool IsGiven(DWORD stream) {
  const HANDLE handle = ::GetStdHandle(stream);
  if (!handle || handle == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

constexpr int kOutputDescriptor = 1;
constexpr int kErrorDescriptor = 2;
constexpr std::size_t kConsoleBuffer = 4096;

// Points a standard stream, and its descriptor, at the console. freopen cannot: the C library
// refuses to reopen a stream that started without a file.
void BindToConsole(std::FILE* stream, int descriptor) {
  const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  // The descriptor owns the handle from here on. Binary: the bytes reach the console as written
  // (text mode would pass them through the ANSI code page), and it takes a line feed as a new line.
  const int opened = _open_osfhandle(reinterpret_cast<std::intptr_t>(console), _O_BINARY);
  if (opened < 0) {
    ::CloseHandle(console);
    return;
  }
  const bool bound = _dup2(opened, descriptor) == 0;
  _close(opened);
  if (!bound) return;
  stream->_file = descriptor;
  // Buffered, so the text reaches the console in whole writes: a character's bytes split over
  // two writes would show as two wrong ones. The program flushes what it reports.
  std::setvbuf(stream, nullptr, _IOFBF, kConsoleBuffer);
}

// The console is the prompt's: it gets its code page back when the program ends.
void RestoreCodePage() {
  // What is still buffered is written in the program's code page first.
  std::fflush(stdout);
  std::fflush(stderr);
  ::SetConsoleOutputCP(g_startingCodePage);
}

// Ctrl-C typed at the prompt, which has long returned, is the prompt's: a download or a save
// still under way is not to end half-written for it.
BOOL WINAPI IgnoreInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE; }

}  // namespace

void ReachStartingConsole() {
  const bool output = IsGiven(STD_OUTPUT_HANDLE);
  const bool error = IsGiven(STD_ERROR_HANDLE);
  if (output && error) return;
  // Fails when the parent has no console (started from the desktop or a service): nowhere to
  // write. Denied when the program has that console already (as Wine gives it one).
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED) return;
  if (!output) BindToConsole(stdout, kOutputDescriptor);
  if (!error) BindToConsole(stderr, kErrorDescriptor);
  ::SetConsoleCtrlHandler(&IgnoreInterrupt, TRUE);
  // The program's texts are UTF-8: paths and arguments keep every character.
  g_startingCodePage = ::GetConsoleOutputCP();
  if (g_startingCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(&RestoreCodePage);
}

}  // namespace platform
