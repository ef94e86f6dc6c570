// A text file a run writes its diagnostics to. Each Append reaches the file at once, so the
// log survives a run that ends abruptly; a log that cannot be made or written is simply not
// there: it never stops or fails the run.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class LogFile {
 public:
  // A new file in `folder` (made for the user alone when missing), named after this run's start
  // time in UTC and the process, so that names sort by age; of the logs there, this one and the
  // newest `keep` - 1 others stay. Nothing when the folder or the file cannot be made.
  [[nodiscard]] static std::unique_ptr<LogFile> CreateInFolder(const std::string& folder, std::size_t keep);
  // Exactly `path`, emptied when it exists. Nothing when it cannot be opened for writing.
  [[nodiscard]] static std::unique_ptr<LogFile> CreateAt(const std::string& path);
  virtual ~LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  [[nodiscard]] const std::string& Path() const { return m_path; }
  // Writes `text` as it is; after a failed write (a full disk) later ones are dropped.
  virtual void Append(std::string_view text) = 0;

 protected:
  explicit LogFile(std::string path) : m_path(std::move(path)) {}

 private:
  std::string m_path;
};

// The current date and time in UTC, "2026-12-12 22:30:36 UTC": when a log's run started.
[[nodiscard]] std::string UtcTimestamp();

}  // namespace platform
