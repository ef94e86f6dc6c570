// The run's diagnostics log: what support staff read when a download did not work. The worker
// and the download engine write the server list, each mirror attempt with its connection
// steps, the responses and how each attempt ended; each line carries the time since the log
// was opened. Lines are UTF-8, as paths are: a window text (a system message) is converted from
// the code page before it is written. Without a file (none asked for, or none could be made)
// lines are dropped. Never
// written per block: a log line costs a write to the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/printf_format.h"
#include "platform/log_file.h"

class CDiagnosticsLog {
 public:
  CDiagnosticsLog() = default;
  CDiagnosticsLog(const CDiagnosticsLog&) = delete;
  CDiagnosticsLog& operator=(const CDiagnosticsLog&) = delete;

  // From now on lines go to `file`; nullptr: nowhere.
  void Open(std::unique_ptr<platform::LogFile> file);
  // The log file's path; empty when lines go nowhere.
  [[nodiscard]] std::string Path() const;

  // One line, any thread.
  void Write(std::string_view strLine);
  KESTREL_PRINTF_FORMAT(2, 3) void Printf(const char* lpszFormat, ...);

  // Where the log is, in the log and on standard error, once per run: for a run that ended
  // without its package, so that the user can hand the file to support.
  void ShowLocation();

 private:
  mutable std::mutex m_mutex;
  std::unique_ptr<platform::LogFile> m_file;
  std::int64_t m_tOpened = 0;
  bool m_bLocationShown = false;
};

extern CDiagnosticsLog g_runLog;
