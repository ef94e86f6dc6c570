// File-system calls the system makes, with the meanings the design gives them (a read-only
// attribute, a temporary folder, reserved temporary names); each back end says how its file
// system keeps them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// platform the design comes from refuses to delete a running program, and a file the shell
// handed to the desktop's opener.
bool DeleteFile(const std::string& path);

// Moves the file to `to`, replacing a file there; across file systems the content is copied
// to a temporary name beside the target, renamed into place, and the original removed. On
// failure returns false with the system's reason in `error`, a window text (platform/locale.h),
// and leaves the target as it was.
[[nodiscard]] bool MoveFile(const std::string& from, const std::string& to, std::string& error);

// Saves `data` as a program file (for the user alone to read, write and run) at `path`: written whole to a new
// file beside it and then renamed into place, so `path` never holds part of it. An existing
// `path` is replaced only when `replace`. On failure returns false with the system's reason in
// `error` (a window text); `path` is left as it was and nothing stays beside it.
[[nodiscard]] bool SaveProgramFile(const std::string& path, std::string_view data, bool replace, std::string& error);

// Whether SaveProgramFile could begin at `path`, for finding out before a long download: the
// file beside it can be created (it is, and removed again) and `path` is not a folder. On false,
// the system's reason is in `error` (a window text).
[[nodiscard]] bool CanSaveProgramFile(const std::string& path, std::string& error);

// True when both paths name the same existing file (by any name).
[[nodiscard]] bool IsSameFile(const std::string& first, const std::string& second);

// The user's folder for temporary files; always ends in a separator.
[[nodiscard]] std::string GetTempPath();

// The folder the setup package is written to and started from; ends in a separator. The
// temporary folder when a program started from it may run; where the system can forbid that
// (a folder mounted without permission to run programs), else a folder the platform keeps for
// the user's own programs, made for the user alone when missing. Empty when no folder lets
// programs run. `refused` is given the folders passed over, in the order they were tried.
[[nodiscard]] std::string GetProgramTempPath(std::vector<std::string>& refused);

// Reserves a fresh name in `directory`: the first three characters of `prefix`, hexadecimal
// digits (counted on from the steady clock's milliseconds past names in use) and ".tmp", by
// creating that empty file exclusively. Empty when no name can be had. The reservation is
// removed again when the file created under the same name with another extension through
// NewExecutableFile is deleted or moved away, or when that creation or its writing fails.
[[nodiscard]] std::string GetTempFileName(const std::string& directory, const std::string& prefix);

// Path text alone; the file system is not asked. A file name begins after the last separator:
// "/", and also "\\" where the platform takes it as one.
// Without the file name's extension (its last dot and what follows); unchanged without one.
[[nodiscard]] std::string RemoveExtension(const std::string& path);
// With `extension` (dot included) appended when the file name has none; else unchanged.
[[nodiscard]] std::string AddExtension(const std::string& path, std::string_view extension);

// A program file being written. Created exclusively (a name that exists fails, also as a
// link), for the user alone to read, write and run. Until Close has succeeded, the file is
// unfinished: destroying it removes the file, so a partial program is never left behind.
// Each back end keeps its open file its own way.
class NewExecutableFile {
 public:
  // Nothing when the file cannot be created.
  [[nodiscard]] static std::unique_ptr<NewExecutableFile> Create(const std::string& path);
  virtual ~NewExecutableFile() = default;
  NewExecutableFile(const NewExecutableFile&) = delete;
  NewExecutableFile& operator=(const NewExecutableFile&) = delete;

  // All of `data`, or false (a full disk, a size limit); the file then stays unfinished.
  [[nodiscard]] virtual bool Write(std::string_view data) = 0;
  // Finishes the file; false when a write failed or closing reports a failure.
  [[nodiscard]] virtual bool Close() = 0;

 protected:
  NewExecutableFile() = default;
};

}  // namespace platform::files
