/*
 * Moves files on POSIX. Within one file system a plain rename does it. Across file systems the
 * content is copied to a unique name beside the target, synced, and renamed into place, and then
 * the original is deleted. IsSameFile compares device and inode numbers.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/files/temp_reservations.h"
#include "platform/locale.h"

namespace platform::files {
namespace {

struct FdCloser {
  void operator()(const int* fd) const {
    if (*fd >= 0) ::close(*fd);
    delete fd;
  }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;
// The descriptor lives in a heap int so unique_ptr can own it; a negative value from a failed open
// is never closed.
UniqueFd Own(int fd) { return UniqueFd(new int(fd)); }

std::string Reason(int error) { return SystemMessageToWindowText(std::strerror(error)); }

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies `from` into a fresh file beside `to`, then renames it into place, so the target is
// never seen half-written.
bool CopyIntoPlace(const std::string& from, const std::string& to, std::string& error) {
  const UniqueFd source = Own(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (*source < 0 || ::fstat(*source, &info) != 0) {
    error = Reason(errno);
    return false;
  }
  // mkostemp replaces the six X characters with unique ones and creates the file exclusively.
  std::string partial = to + ".partial-XXXXXX";
  const UniqueFd target = Own(::mkostemp(partial.data(), O_CLOEXEC));
  if (*target < 0) {
    error = Reason(errno);
    return false;
  }
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(*source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A failed read or write marks the copy failed; the loop ends at end of file (0) or on an
    // error.
    if (got < 0 || (got > 0 && !WriteAll(*target, buffer, static_cast<std::size_t>(got)))) ok = false;
    if (got <= 0) break;
  }
  // All permission bits of the original are copied. The data is synced before the rename, so the
  // name never points at content that is not yet written.
  if (ok && (::fchmod(*target, info.st_mode & 07777) != 0 || ::fsync(*target) != 0)) ok = false;
  if (ok && ::rename(partial.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) {
    // errno still holds the failing call's reason here; the unlink comes only after it is read.
    error = Reason(errno);
    ::unlink(partial.c_str());
  }
  return ok;
}

}  // namespace

bool MoveFile(const std::string& from, const std::string& to, std::string& error) {
  // rename replaces an existing target in one step; the reservation under the old name is then
  // released.
  if (::rename(from.c_str(), to.c_str()) == 0) {
    temp_reservations::Release(from);
    return true;
  }
  // Only a move across file systems (EXDEV) falls back to copying; any other failure is reported
  // as it is.
  if (errno != EXDEV) {
    error = Reason(errno);
    return false;
  }
  if (!CopyIntoPlace(from, to, error)) return false;
  // The copy is in place; an original that cannot go (a package still running) stays behind.
  DeleteFile(from);
  return true;
}

bool IsSameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  // stat follows symbolic links, so a link and the file it points to count as the same file.
  return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace platform::files
