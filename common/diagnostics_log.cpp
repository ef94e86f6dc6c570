/*
 * Holds the one global run log, where every access takes the mutex. Each line is stamped with
 * seconds.milliseconds since Open and appended to the file, or dropped when no file is open.
 */
#include "common/diagnostics_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/clock.h"

CDiagnosticsLog g_runLog;

void CDiagnosticsLog::Open(std::unique_ptr<platform::LogFile> file) {
  std::lock_guard lock(m_mutex);
  m_file = std::move(file);
  // Reopening restarts the clock and lets ShowLocation announce the new path once more.
  m_tOpened = platform::TheClock().SteadyMilliseconds();
  m_bLocationShown = false;
}

std::string CDiagnosticsLog::Path() const {
  std::lock_guard lock(m_mutex);
  return m_file ? m_file->Path() : std::string();
}

void CDiagnosticsLog::Write(std::string_view strLine) {
  std::lock_guard lock(m_mutex);
  if (!m_file) return;
  const std::int64_t nElapsed = platform::TheClock().SteadyMilliseconds() - m_tOpened;
  char szTime[32];
  // An elapsed time of 12345 ms prints as "  12.345 ", with the seconds padded to four places.
  std::snprintf(szTime, sizeof szTime, "%4lld.%03lld ", static_cast<long long>(nElapsed / 1000),
                static_cast<long long>(nElapsed % 1000));
  std::string strText = szTime;
  // One entry per line, whatever the text holds: a server's text cannot forge entries.
  for (const char c : strLine) strText += (c == '\n' || c == '\r') ? ' ' : c;
  strText += '\n';
  m_file->Append(strText);
}

void CDiagnosticsLog::Printf(const char* lpszFormat, ...) {
  char szText[1024];
  va_list arguments;
  va_start(arguments, lpszFormat);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start above; the analyzer misses it.
  std::vsnprintf(szText, sizeof szText, lpszFormat, arguments);
  va_end(arguments);
  Write(szText);
}

void CDiagnosticsLog::ShowLocation() {
  // Path is read before locking, because Path takes the same non-recursive mutex.
  const std::string strPath = Path();
  {
    std::lock_guard lock(m_mutex);
    if (strPath.empty() || m_bLocationShown) return;
    m_bLocationShown = true;
  }
  // Written after the lock is released, because Write takes the lock itself.
  Write("log of this run: " + strPath);
  std::fprintf(stderr, "Kestrel: the log of this run is %s\n", strPath.c_str());
  std::fflush(stderr);
}
