#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/files/temp_reservations.h"

namespace platform {
namespace temp_reservations {

void RemoveFile(const std::string& reservation) {
  if (!reservation.empty()) ::unlink(reservation.c_str());
}

}  // namespace temp_reservations

namespace files {
namespace {

constexpr unsigned kNumbers = 0x10000;  // the numbers of four hexadecimal digits

}  // namespace

// $TMPDIR when set, else /tmp.
std::string GetTempPath() {
  const char* variable = std::getenv("TMPDIR");
  std::string directory = variable && *variable ? variable : "/tmp";
  if (directory.back() != '/') directory += '/';
  return directory;
}

std::string GetTempFileName(const std::string& directory, const std::string& prefix) {
  std::string stem = directory;
  if (!stem.empty() && stem.back() != '/') stem += '/';
  stem += prefix.substr(0, 3);
  const auto start = static_cast<unsigned>(TheClock().SteadyMilliseconds() % kNumbers);
  // Every number but 0, beginning at the clock's.
  for (unsigned step = 0; step < kNumbers - 1; ++step) {
    const unsigned number = (start + step) % (kNumbers - 1) + 1;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", number);
    std::string name = stem + digits + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      temp_reservations::Add(name);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

namespace {

// The package file: created with mode 0700 through a descriptor kept until Close.
class PosixExecutableFile final : public NewExecutableFile {
 public:
  PosixExecutableFile(std::string path, int fd, std::string reservation)
      : m_path(std::move(path)), m_fd(fd), m_reservation(std::move(reservation)) {}
  ~PosixExecutableFile() override;

  bool Write(std::string_view data) override;
  bool Close() override;

 private:
  std::string m_path;
  int m_fd;
  std::string m_reservation;
  bool m_failed = false;
  bool m_finished = false;
};

}  // namespace

std::unique_ptr<NewExecutableFile> NewExecutableFile::Create(const std::string& path) {
  std::string reservation = temp_reservations::Claim(path);
  // O_EXCL also refuses a symbolic link of that name, dangling or not.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    // The name is lost to this file; its reservation serves nothing any more.
    temp_reservations::RemoveFile(reservation);
    return nullptr;
  }
  auto file = std::make_unique<PosixExecutableFile>(path, fd, std::move(reservation));
  // The mode passed to open is narrowed by the umask; the package must be executable.
  if (::fchmod(fd, 0700) != 0) return nullptr;
  return file;
}

PosixExecutableFile::~PosixExecutableFile() {
  if (m_fd >= 0) ::close(m_fd);
  if (m_finished) return;
  ::unlink(m_path.c_str());
  temp_reservations::RemoveFile(m_reservation);
}

bool PosixExecutableFile::Write(std::string_view data) {
  while (!m_failed && !data.empty()) {
    const ssize_t written = ::write(m_fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      m_failed = true;
    } else {
      data.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  return !m_failed;
}

bool PosixExecutableFile::Close() {
  if (m_fd < 0) return m_finished;
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0 || m_failed) return false;
  m_finished = true;
  if (!m_reservation.empty()) temp_reservations::Keep(m_path, m_reservation);
  return true;
}

}  // namespace files
}  // namespace platform
