/*
 * Run logs on POSIX. CreateInFolder makes the folder with mode 0700 and opens a new file named
 * "kestrel-", the UTC time to the millisecond and the process id, so that sorting names as strings
 * sorts them by age. It then removes the oldest run logs there. CreateAt truncates a given path
 * instead. Both hand the descriptor to PosixLogFile, which owns and closes it and stops writing
 * after the first failure.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/log_file.h"

namespace platform {
namespace {

const char kNamePrefix[] = "kestrel-";
const char kNameSuffix[] = ".log";

std::string Utc(const char* format, std::time_t when) {
  std::tm parts{};
  char text[64] = "";
  if (gmtime_r(&when, &parts)) std::strftime(text, sizeof text, format, &parts);
  return text;
}

// Sorts by age: the UTC time to the millisecond, then the process.
std::string RunLogName() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char milliseconds[24];
  std::snprintf(milliseconds, sizeof milliseconds, ".%03ld", now.tv_nsec / 1000000);
  return kNamePrefix + Utc("%Y%m%dT%H%M%S", now.tv_sec) + milliseconds + "Z-" + std::to_string(::getpid()) +
         kNameSuffix;
}

bool IsRunLog(const std::string& name) {
  return name.starts_with(kNamePrefix) && name.ends_with(kNameSuffix);
}

// Removes the oldest run logs beyond the current one and `keep` - 1 others; what cannot be
// listed or removed stays.
void RemoveOldLogs(const std::string& folder, const std::string& current, std::size_t keep) {
  std::error_code error;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name != current && IsRunLog(name) && it->is_regular_file(error)) names.push_back(std::move(name));
  }
  // Fewer others than keep leaves nothing to remove; keep is at least 1 here, so keep - 1 below
  // cannot wrap.
  if (names.size() < keep) return;
  std::sort(names.begin(), names.end());
  // With keep 3 and five other logs, i runs 0 to 2: three are removed, two stay beside the current
  // one.
  for (std::size_t i = 0; i + keep - 1 < names.size(); ++i) ::unlink((folder + "/" + names[i]).c_str());
}

class PosixLogFile final : public LogFile {
 public:
  PosixLogFile(std::string path, int fd) : LogFile(std::move(path)), m_fd(fd) {}
  ~PosixLogFile() override { ::close(m_fd); }
  PosixLogFile(const PosixLogFile&) = delete;
  PosixLogFile& operator=(const PosixLogFile&) = delete;

  void Append(std::string_view text) override {
    while (!m_failed && !text.empty()) {
      const ssize_t written = ::write(m_fd, text.data(), text.size());
      // A signal interrupted the write before any byte went out: it is retried.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        m_failed = true;
        return;
      }
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  int m_fd;
  bool m_failed = false;
};

}  // namespace

std::unique_ptr<LogFile> LogFile::CreateInFolder(const std::string& folder, std::size_t keep) {
  if (folder.empty()) return nullptr;
  std::error_code error;
  // Makes only the parents, with errors ignored, so that mkdir below gives the folder itself mode
  // 0700.
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
  const std::string name = RunLogName();
  const std::string path = folder + "/" + name;
  // O_EXCL fails rather than reuse an existing name, and O_NOFOLLOW refuses a symbolic link as the
  // file itself.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  RemoveOldLogs(folder, name, std::max<std::size_t>(keep, 1));
  return std::make_unique<PosixLogFile>(path, fd);
}

std::unique_ptr<LogFile> LogFile::CreateAt(const std::string& path) {
  if (path.empty()) return nullptr;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixLogFile>(path, fd);
}

std::string UtcTimestamp() { return Utc("%Y-%m-%d %H:%M:%S UTC", std::time(nullptr)); }

}  // namespace platform
