// The POSIX file system: the read-only attribute is the owner write bit.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/shell/started_programs_posix.h"
#include "platform/files/temp_reservations.h"

namespace platform::files {

bool Access(const std::string& path, int mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // The owner write bit is checked first because access() grants root write permission whatever
  // the mode bits say; without this, a read-only file could still pass as writable.
  if ((mode & access::kWrite) && !(info.st_mode & S_IWUSR)) return false;
  int wanted = F_OK;
  if (mode & access::kRead) wanted |= R_OK;
  if (mode & access::kWrite) wanted |= W_OK;
  return ::access(path.c_str(), wanted) == 0;
}

std::optional<FileStatus> GetStatus(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStatus status;
  // Only the owner write bit decides the attribute; group and other bits are ignored.
  status.attribute = (info.st_mode & S_IWUSR) ? attribute::kNormal : attribute::kReadOnly;
  return status;
}

bool SetStatus(const std::string& path, const FileStatus& status) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // Masking with 07777 drops the file type bits from st_mode; only the owner write bit is changed.
  mode_t mode = info.st_mode & 07777;
  mode = (status.attribute & attribute::kReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  return ::chmod(path.c_str(), mode) == 0;
}

bool DeleteFile(const std::string& path) {
  // A running started package is refused. The reservation is released only after unlink succeeds.
  if (started_programs::IsInUse(path)) return false;
  if (::unlink(path.c_str()) != 0) return false;
  temp_reservations::Release(path);
  return true;
}

}  // namespace platform::files
