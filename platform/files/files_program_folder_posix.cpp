// Where the package can run. A hardened system mounts its temporary folder so that nothing
// started from there runs (noexec); finding that out only after a whole download would cost one
// download per mirror. Whether a folder lets programs run is asked by starting a tiny script
// written there: the kernel then applies every rule the package's own start will meet (mount
// flags, security modules), where the mount flags alone would tell only of the first. Needs
// /bin/sh, as every POSIX system has.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/files.h"
#include "platform/xdg/xdg.h"

namespace platform::files {
namespace {

constexpr std::string_view kProbeScript = "#!/bin/sh\nexit 0\n";

// A runnable script in `folder`, removed again when this goes.
class ProbeScript {
 public:
  explicit ProbeScript(const std::string& folder) : m_path(folder + ".kestrel-run-check-XXXXXX") {
    const int fd = ::mkostemp(m_path.data(), O_CLOEXEC);
    if (fd < 0) return;
    m_created = true;
    const bool written = ::write(fd, kProbeScript.data(), kProbeScript.size()) ==
                         static_cast<ssize_t>(kProbeScript.size());
    // Closed before it is started: a file open for writing cannot be run.
    m_ready = ::close(fd) == 0 && written && ::chmod(m_path.c_str(), S_IRWXU) == 0;
  }
  ~ProbeScript() {
    if (m_created) ::unlink(m_path.c_str());
  }
  ProbeScript(const ProbeScript&) = delete;
  ProbeScript& operator=(const ProbeScript&) = delete;

  // Started with nothing of ours (no input, output or environment) and waited for.
  [[nodiscard]] bool Runs() const {
    if (!m_ready) return false;
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return false;
    bool prepared = true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      prepared = prepared && ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0) == 0;
    }
    prepared = prepared && ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    char* const argv[] = {const_cast<char*>(m_path.c_str()), nullptr};
    char* const environment[] = {nullptr};
    pid_t pid = 0;
    const bool started = prepared && ::posix_spawn(&pid, m_path.c_str(), &actions, nullptr, argv, environment) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  std::string m_path;
  bool m_created = false;
  bool m_ready = false;
};

bool LetsProgramsRun(const std::string& folder) { return ProbeScript(folder).Runs(); }

// `folder`, made owner-only when missing; false when it cannot be had as the user's alone
// (another owner, not a folder), since anyone else who can write there could swap the package
// between its writing and its start.
bool MakeOwnFolder(const std::string& folder) {
  const std::filesystem::path path(folder);
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path().parent_path(), ignored);
  ::mkdir(path.parent_path().c_str(), S_IRWXU);
  ::mkdir(folder.c_str(), S_IRWXU);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return (info.st_mode & (S_IRWXG | S_IRWXO)) == 0 || ::chmod(folder.c_str(), S_IRWXU) == 0;
}

}  // namespace

std::string GetProgramTempPath(std::vector<std::string>& refused) {
  refused.clear();
  std::string temporary = GetTempPath();
  if (LetsProgramsRun(temporary)) return temporary;
  refused.push_back(temporary);
  const std::string cacheHome = xdg::CacheHome();
  if (cacheHome.empty()) return {};
  std::string own = cacheHome + "/kestrel/";
  if (MakeOwnFolder(cacheHome + "/kestrel") && LetsProgramsRun(own)) return own;
  refused.push_back(own);
  return {};
}

}  // namespace platform::files
