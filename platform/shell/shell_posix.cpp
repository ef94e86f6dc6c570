// The shell on a POSIX desktop. "Open" starts a native executable (ELF, or a script starting
// with "#!") directly, in the foreground of the terminal the front end lends, and hands
// anything else to xdg-open, waiting for its verdict on a file; WinExec splits the command
// line as a POSIX shell would (quotes and backslashes, nothing expanded, no shell run) and
// looks the program up on PATH unless it names a path.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/shell/command_line.h"
#include "platform/shell.h"
#include "platform/shell/started_programs_posix.h"

namespace platform {
namespace {

using namespace shell_result;

constexpr const char* kOpener = "xdg-open";
// xdg-open hands a file to the desktop and ends, within a second as a rule; without a desktop
// it runs the application itself and ends with it. Still running after this, it has taken
// the file.
constexpr std::chrono::seconds kOpenerPatience{5};

int ResultOfStart(int error) {
  switch (error) {
    case 0:
      return kStarted;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case ENOEXEC:
    case E2BIG:
      return kBadFormat;
    default:
      return kOutOfResources;
  }
}

// The first executable regular file called `name` in a PATH directory; an empty entry is the
// current directory. Empty when there is none (or PATH is not set).
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view entries(path);
  while (true) {
    const std::size_t colon = entries.find(':');
    const std::string_view entry = entries.substr(0, colon);
    std::string candidate = std::string(entry.empty() ? std::string_view(".") : entry) + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    entries.remove_prefix(colon + 1);
  }
}

bool IsNativeExecutable(const std::string& path) {
  std::array<char, 4> head{};
  std::ifstream file(path, std::ios::binary);
  file.read(head.data(), head.size());
  const std::string_view start(head.data(), static_cast<std::size_t>(file.gcount()));
  return start == "\x7f" "ELF" || start.substr(0, 2) == "#!";
}

// scheme ":" as URLs start (RFC 3986).
bool HasUrlScheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (const char c : text.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A path handed on as an argument must not read as an option.
std::string AsArgument(const std::string& path) { return path.starts_with('-') ? "./" + path : path; }

// A URL is passed on without waiting: there is nothing of ours to keep or clean up, and the
// window's link opens it on the UI thread.
int OpenUrlWithOpener(const std::string& url) {
  const std::string opener = FindOnPath(kOpener);
  if (opener.empty()) return kNoAssociation;
  return ResultOfStart(started_programs::StartDetached(opener, {kOpener, url}));
}

// A file is started only when the opener accepts it; a refusal is what "no association" is
// where the design comes from.
int OpenFileWithOpener(const std::string& path) {
  const std::string opener = FindOnPath(kOpener);
  if (opener.empty()) return kNoAssociation;
  const auto handover = started_programs::HandToOpener(opener, path, kOpenerPatience);
  if (handover.error != 0) return ResultOfStart(handover.error);
  return handover.accepted ? kStarted : kNoAssociation;
}

class DesktopShell final : public Shell {
 public:
  std::intptr_t Open(const std::string& fileOrUrl, int /*show*/) override {
    const std::string target(fileOrUrl.c_str());
    if (target.empty()) return kFileNotFound;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
      if (S_ISREG(info.st_mode) && IsNativeExecutable(target)) {
        const std::string program = AsArgument(target);
        return ResultOfStart(started_programs::StartProgram(program, {program}));
      }
      return OpenFileWithOpener(AsArgument(target));
    }
    if (HasUrlScheme(target)) return OpenUrlWithOpener(target);
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    std::error_code ignored;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ignored)) return kPathNotFound;
    return kFileNotFound;
  }

  std::uint32_t WinExec(const std::string& commandLine, int /*show*/) override {
    const auto words = SplitCommandLine(commandLine.c_str());
    if (!words) return kBadFormat;
    if (words->empty() || words->front().empty()) return kFileNotFound;
    const std::string& name = words->front();
    const std::string program = name.find('/') == std::string::npos ? FindOnPath(name) : name;
    if (program.empty()) return kFileNotFound;
    return ResultOfStart(started_programs::StartDetached(program, *words));
  }

  bool HasOpener() override { return !FindOnPath(kOpener).empty(); }
};

DesktopShell g_desktopShell;
Shell* g_shell = &g_desktopShell;

}  // namespace

Shell& TheShell() { return *g_shell; }

ScopedShellOverride::ScopedShellOverride(Shell& shell) : m_previous(g_shell) { g_shell = &shell; }
ScopedShellOverride::~ScopedShellOverride() { g_shell = m_previous; }

}  // namespace platform
