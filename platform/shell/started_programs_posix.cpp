// Started programs run in a session of their own, with standard input from /dev/null and no
// descriptor of ours beyond standard output and error, and are reaped when they end. A file
// handed to the desktop's opener is known by device and inode, as a running program's file. A
// program started while the terminal front end has lent its terminal runs in that terminal's
// foreground instead.
#include "platform/shell/started_programs_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace platform::started_programs {
namespace {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const FileId&) const = default;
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
      if (running == file) return true;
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

// A file held open (as a path only): while it is held, no other file can come to have its
// device and inode, even once every name of it is gone.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : m_fd(::open(path.c_str(), O_PATH | O_CLOEXEC)) {}
  ~HeldFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  HeldFile(HeldFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  [[nodiscard]] std::optional<FileId> Id() const {
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
  }

 private:
  int m_fd;
};

// Files an opener took: the application it gave them to reads them on its own time, for all
// we know until we end.
class HandedFiles {
 public:
  // The file's identity while it is handed; nothing when it cannot be had.
  std::optional<FileId> Hand(const std::string& path) {
    HeldFile held(path);
    const std::optional<FileId> file = held.Id();
    if (!file) return std::nullopt;
    std::lock_guard lock(m_mutex);
    m_files.emplace_back(*file, std::move(held));
    return file;
  }
  // One handover taken back; another one of the same file still counts.
  void TakeBack(FileId file) {
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_files.begin(), m_files.end(), [&](const auto& entry) { return entry.first == file; });
    if (found != m_files.end()) m_files.erase(found);
  }
  bool Contains(FileId file) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_files.begin(), m_files.end(), [&](const auto& entry) { return entry.first == file; });
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<FileId, HeldFile>> m_files;
};

// Never destroyed, as the table of running programs.
HandedFiles& Handed() {
  static auto* files = new HandedFiles;
  return *files;
}

// A started program's wait status, once its reaper has it. Shared with the reaper, as the
// waiter may have given up by then.
class Ending {
 public:
  void Set(int status) {
    {
      std::lock_guard lock(m_mutex);
      m_status = status;
    }
    m_ended.notify_all();
  }
  std::optional<int> WaitFor(std::chrono::milliseconds patience) {
    std::unique_lock lock(m_mutex);
    m_ended.wait_for(lock, patience, [this] { return m_status.has_value(); });
    return m_status;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ended;
  std::optional<int> m_status;
};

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
    if (int error = ResetSignals()) return error;
    return ::posix_spawnattr_setflags(&m_attributes,
                                      POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // A process group of its own (in our session, so that it can have our terminal), nothing
  // blocked or ignored.
  int OwnProcessGroup() {
    if (int error = ResetSignals()) return error;
    if (int error = ::posix_spawnattr_setpgroup(&m_attributes, 0)) return error;
    return ::posix_spawnattr_setflags(&m_attributes,
                                      POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  const posix_spawnattr_t* Get() const { return &m_attributes; }

 private:
  // The child starts with no signal blocked and every one at its default action.
  int ResetSignals() {
    if (m_error != 0) return m_error;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int error = ::posix_spawnattr_setsigmask(&m_attributes, &none)) return error;
    return ::posix_spawnattr_setsigdefault(&m_attributes, &all);
  }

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
  // Our standard streams, the terminal `terminalFd` made the new process group's foreground
  // before the program runs (done while the child still blocks every signal, so SIGTTOU
  // cannot stop it). Our other files stay ours.
  int KeepStreamsTakingTerminal(int terminalFd) {
    if (m_error != 0) return m_error;
    if (int error = ::posix_spawn_file_actions_addtcsetpgrp_np(&m_actions, terminalFd)) return error;
    return ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
  }
  const posix_spawn_file_actions_t* Get() const { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions{};
  int m_error = 0;
};

// Whether a started program has our terminal: we wait for it, so nobody else could see it
// stop. A stop (Ctrl-Z) is answered with SIGCONT, and it must come back even when no reaper
// thread can be had.
enum class Terminal { kNone, kHeld };

// The wait status once `pid` has ended.
int WaitUntilEnded(pid_t pid, Terminal terminal) {
  int status = 0;
  while (true) {
    if (::waitpid(pid, &status, terminal == Terminal::kHeld ? WUNTRACED : 0) < 0) {
      if (errno == EINTR) continue;
      return status;
    }
    if (!WIFSTOPPED(status)) return status;
    ::kill(-pid, SIGCONT);
  }
}

// `ended`, when given, is told the wait status on the reaper's thread.
void ReapWhenEnded(pid_t pid, const std::function<void(int)>& ended = {}, Terminal terminal = Terminal::kNone) {
  try {
    std::thread([pid, ended, terminal] {
      const int status = WaitUntilEnded(pid, terminal);
      Running().Remove(pid);
      if (ended) ended(status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the program still runs, and its file stays protected until we exit;
    // one that has the terminal is waited for here, so that the terminal comes back.
    if (terminal == Terminal::kHeld) {
      const int status = WaitUntilEnded(pid, terminal);
      Running().Remove(pid);
      if (ended) ended(status);
    }
  }
}

int Spawn(const std::string& program, const std::vector<std::string>& arguments, const SpawnAttributes& attributes,
          const SpawnFileActions& actions, const std::function<void(int)>& ended = {},
          Terminal terminal = Terminal::kNone) {
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0) return errno;

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (int error = ::posix_spawn(&pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ)) {
    return error;
  }
  Running().Add(pid, FileId{info.st_dev, info.st_ino});
  ReapWhenEnded(pid, ended, terminal);
  return 0;
}

// Never destroyed, as the table: a reaper may finish while the process exits. Recursive: with
// no thread to be had, the program is waited for while the slot is held.
struct TerminalSlot {
  std::recursive_mutex mutex;
  ForegroundTerminal* terminal = nullptr;
};

TerminalSlot& Lent() {
  static auto* slot = new TerminalSlot;
  return *slot;
}

// The terminal back from the program that had it: its foreground, then the modes the program
// may have left changed. We ask from the background, where SIGTTOU would stop us but for
// blocking it in this thread.
void TakeTerminalBack(int fd, const termios& modes) {
  sigset_t stopOnOutput;
  sigset_t previous;
  sigemptyset(&stopOnOutput);
  sigaddset(&stopOnOutput, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &stopOnOutput, &previous);
  ::tcsetpgrp(fd, ::getpgrp());
  ::tcsetattr(fd, TCSADRAIN, &modes);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

int StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnAttributes attributes;
  if (int error = attributes.Detach()) return error;
  SpawnFileActions actions;
  if (int error = actions.KeepOutputOnly()) return error;
  return Spawn(program, arguments, attributes, actions);
}

void SetForegroundTerminal(ForegroundTerminal* terminal) {
  const std::lock_guard lock(Lent().mutex);
  Lent().terminal = terminal;
}

// The slot stays locked while the terminal is lent and while it is told it is back: it cannot
// be unset under either.
int StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::unique_lock lock(Lent().mutex);
  ForegroundTerminal* terminal = Lent().terminal;
  termios modes{};
  const int fd = terminal ? terminal->Fd() : -1;
  if (!terminal || ::tcgetpgrp(fd) != ::getpgrp() || ::tcgetattr(fd, &modes) != 0) {
    lock.unlock();
    return StartDetached(program, arguments);
  }
  SpawnAttributes attributes;
  if (int error = attributes.OwnProcessGroup()) return error;
  SpawnFileActions actions;
  if (int error = actions.KeepStreamsTakingTerminal(fd)) return error;

  terminal->Lend();
  const auto ended = [fd, modes](int status) {
    TakeTerminalBack(fd, modes);
    const std::lock_guard endLock(Lent().mutex);
    if (Lent().terminal) Lent().terminal->Returned(status);
  };
  const int error = Spawn(program, arguments, attributes, actions, ended, Terminal::kHeld);
  if (error != 0) {
    // The child may have taken the terminal before it failed.
    TakeTerminalBack(fd, modes);
    terminal->Returned(std::nullopt);
  }
  return error;
}

Handover HandToOpener(const std::string& opener, const std::string& path, std::chrono::milliseconds patience) {
  SpawnAttributes attributes;
  if (int error = attributes.Detach()) return Handover{error};
  SpawnFileActions actions;
  if (int error = actions.KeepOutputOnly()) return Handover{error};
  // Marked before the opener starts, so that nothing deletes the file while it decides.
  const std::optional<FileId> file = Handed().Hand(path);
  const auto ending = std::make_shared<Ending>();
  const std::string name = opener.substr(opener.rfind('/') + 1);
  Handover handover;
  handover.error = Spawn(opener, {name, path}, attributes, actions, [ending](int status) { ending->Set(status); });
  if (handover.error == 0) {
    // No verdict in time (or no reaper to bring one): the opener is at work on the file.
    const std::optional<int> status = ending->WaitFor(patience);
    handover.accepted = !status || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
  if (file && !handover.accepted) Handed().TakeBack(*file);
  return handover;
}

bool IsInUse(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;  // a link to the file is not the file
  const FileId file{info.st_dev, info.st_ino};
  return Running().Contains(file) || Handed().Contains(file);
}

}  // namespace platform::started_programs
