/*
 * Reads and writes the tool's files with POSIX calls and parses lists of public keys. A replaced
 * file is written to a temporary sibling and renamed over the old one, while a new private file
 * refuses any existing path; both flush with fsync before closing. A key file is read line by line
 * into 65-byte points that begin with byte 4.
 */
#include "tools/publish/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "setup/signed_block.h"

namespace publish {
namespace {

// Loops because write may take fewer bytes than asked; EINTR retries, and zero bytes counts as
// failure so the loop cannot spin forever.
bool WriteAll(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return ::fsync(fd) == 0;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return content.str();
}

bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode) {
  // mkstemp fills in the X's in place; the file sits in the same directory, so rename stays on one
  // file system.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat status {};
  // An existing file keeps its permission bits, including setuid and sticky bits; otherwise `mode`
  // is used. The fchmod is needed because mkstemp creates the file 0600.
  const mode_t finalMode = ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : static_cast<mode_t>(mode);
  const bool written = ::fchmod(fd, finalMode) == 0 && WriteAll(fd, content);
  const bool closed = ::close(fd) == 0;
  // On any failure the temporary file is removed and the old file is left as it was.
  if (written && closed && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

bool CreatePrivateFile(const std::string& path, const std::string& content) {
  // O_EXCL refuses an existing path and O_NOFOLLOW refuses a symlink as the last component; the
  // fchmod keeps the file at 0600 whatever the umask is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, content);
  if (::close(fd) == 0 && written) return true;
  ::unlink(path.c_str());
  return false;
}

std::optional<std::vector<platform::crypto::PublicKey>> ParseKeyFile(const std::string& text, std::string& error) {
  std::vector<platform::crypto::PublicKey> keys;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    platform::crypto::PublicKey key{};
    // The hex must fill all 65 bytes, and a first byte of 4 marks an uncompressed point.
    if (!FromHex(line.substr(start), key.data(), key.size()) || key[0] != 4) {
      error = "line " + std::to_string(number) + " is not a public key (130 lowercase hex digits starting with 04)";
      return std::nullopt;
    }
    keys.push_back(key);
  }
  // A file that is empty or holds only comments is refused like a malformed one.
  if (keys.empty()) {
    error = "no public key in the file";
    return std::nullopt;
  }
  return keys;
}

}  // namespace publish
