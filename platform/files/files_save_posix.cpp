// SaveProgramFile: a whole file or none at the target, never part of one.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/locale.h"

namespace platform::files {
namespace {

// The partial file beside the target; removed unless it was renamed into place.
class PartialFile {
 public:
  explicit PartialFile(const std::string& target) : m_path(target + ".partial-XXXXXX") {
    m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
  }
  ~PartialFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_placed && m_fd != -1) ::unlink(m_path.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  [[nodiscard]] bool Opened() const { return m_fd >= 0; }

  bool Write(std::string_view data) {
    while (!data.empty()) {
      const ssize_t written = ::write(m_fd, data.data(), data.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    // The owner's alone, executable, as the dialog's Save leaves the package.
    return ::fchmod(m_fd, S_IRWXU) == 0 && ::fsync(m_fd) == 0;
  }

  // Closes the file and gives it the target's name.
  bool Place(const std::string& target, bool replace) {
    const int fd = m_fd;
    m_fd = -2;  // closed, still to be removed on failure
    if (::close(fd) != 0) return false;
    if (replace) {
      m_placed = ::rename(m_path.c_str(), target.c_str()) == 0;
    } else {
      // A target that appeared since the caller looked is not replaced either.
      m_placed = ::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
      if (!m_placed && errno == EINVAL) m_placed = PlaceByLink(target);
    }
    return m_placed;
  }

 private:
  // For file systems without the no-replace rename: a hard link fails when the name exists.
  bool PlaceByLink(const std::string& target) {
    if (::link(m_path.c_str(), target.c_str()) != 0) return false;
    ::unlink(m_path.c_str());
    return true;
  }

  std::string m_path;
  int m_fd = -1;
  bool m_placed = false;
};

}  // namespace

bool SaveProgramFile(const std::string& path, std::string_view data, bool replace, std::string& error) {
  PartialFile partial(path);
  if (!partial.Opened() || !partial.Write(data) || !partial.Place(path, replace)) {
    error = SystemMessageToWindowText(std::strerror(errno));
    return false;
  }
  return true;
}

bool CanSaveProgramFile(const std::string& path, std::string& error) {
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    error = SystemMessageToWindowText(std::strerror(EISDIR));
    return false;
  }
  const PartialFile partial(path);
  if (!partial.Opened()) {
    error = SystemMessageToWindowText(std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace platform::files
