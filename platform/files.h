// File-system calls the system makes, with the platform's meanings kept: the read-only
// attribute is the owner write bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::files {

namespace access {
inline constexpr int kExists = 0;
inline constexpr int kWrite = 2;
inline constexpr int kRead = 4;
inline constexpr int kReadWrite = 6;
}  // namespace access

// True when the file exists and allows `mode`; a read-only file never allows writing.
[[nodiscard]] bool Access(const std::string& path, int mode);

namespace attribute {
inline constexpr std::uint8_t kNormal = 0x00;
inline constexpr std::uint8_t kReadOnly = 0x01;
}  // namespace attribute

struct FileStatus {
  std::uint8_t attribute = attribute::kNormal;
};

[[nodiscard]] std::optional<FileStatus> GetStatus(const std::string& path);
[[nodiscard]] bool SetStatus(const std::string& path, const FileStatus& status);

// Removes the file. Refuses (false) a package file whose started process still runs, as the
// platform the design comes from refuses to delete a running program.
bool DeleteFile(const std::string& path);

// Moves the file to `to`, replacing a file there; across file systems the content is copied
// to a temporary name beside the target, renamed into place, and the original removed. On
// failure returns false with the system's reason in `error` and leaves the target as it was.
[[nodiscard]] bool MoveFile(const std::string& from, const std::string& to, std::string& error);

// True when both paths name the same existing file (by any name).
[[nodiscard]] bool IsSameFile(const std::string& first, const std::string& second);

}  // namespace platform::files
