// Started programs run in a session of their own, with standard input from /dev/null and no
// descriptor of ours beyond standard output and error, and are reaped when they end.
#include "platform/shell/started_programs_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::started_programs {
namespace {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

class RunningTable {
 public:
  void Add(pid_t pid, FileId file) {
    std::lock_guard lock(m_mutex);
    m_running[pid] = file;
  }
  void Remove(pid_t pid) {
    std::lock_guard lock(m_mutex);
    m_running.erase(pid);
  }
  bool Contains(FileId file) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [pid, running] : m_running) {
      if (running.device == file.device && running.inode == file.inode) return true;
    }
    return false;
  }

 private:
  mutable std::mutex m_mutex;
  std::map<pid_t, FileId> m_running;
};

// Never destroyed: a reaper may finish while the process exits.
RunningTable& Running() {
  static auto* table = new RunningTable;
  return *table;
}

class SpawnAttributes {
 public:
  SpawnAttributes() { m_error = ::posix_spawnattr_init(&m_attributes); }
  ~SpawnAttributes() {
    if (m_error == 0) ::posix_spawnattr_destroy(&m_attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // Own session (no terminal, not in our process group), nothing blocked or ignored.
  int Detach() {
    if (m_error != 0) return m_error;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int error = ::posix_spawnattr_setsigmask(&m_attributes, &none)) return error;
    if (int error = ::posix_spawnattr_setsigdefault(&m_attributes, &all)) return error;
    return ::posix_spawnattr_setflags(&m_attributes,
                                      POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  const posix_spawnattr_t* Get() const { return &m_attributes; }

 private:
  posix_spawnattr_t m_attributes{};
  int m_error = 0;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { m_error = ::posix_spawn_file_actions_init(&m_actions); }
  ~SpawnFileActions() {
    if (m_error == 0) ::posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  // Standard input is the user's (the terminal front end reads it after the start); a started
  // program gets none. Our sockets and files stay ours.
  int KeepOutputOnly() {
    if (m_error != 0) return m_error;
    if (int error = ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
      return error;
    }
    return ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
  }
  const posix_spawn_file_actions_t* Get() const { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions{};
  int m_error = 0;
};

void ReapWhenEnded(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      Running().Remove(pid);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the program still runs, and its file stays protected until we exit.
  }
}

}  // namespace

int StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0) return errno;

  SpawnAttributes attributes;
  if (int error = attributes.Detach()) return error;
  SpawnFileActions actions;
  if (int error = actions.KeepOutputOnly()) return error;

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (int error = ::posix_spawn(&pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ)) {
    return error;
  }
  Running().Add(pid, FileId{info.st_dev, info.st_ino});
  ReapWhenEnded(pid);
  return 0;
}

bool IsRunning(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;  // a link to the program is not the program
  return Running().Contains(FileId{info.st_dev, info.st_ino});
}

}  // namespace platform::started_programs
