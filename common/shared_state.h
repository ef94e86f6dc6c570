// What the dialog's thread and the worker share for the whole run.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

// Set to 1 by Cancel and never reset; polled by the worker and the download loop.
extern std::atomic<int> g_bAbort;
// Progress of the current package download; used on the worker thread only.
extern double g_dBytesReceived;
extern double g_dBytesExpected;

// A string that two threads read and assign; each access is whole.
class CLockedString {
 public:
  CLockedString() = default;
  CLockedString(const CLockedString&) = delete;
  CLockedString& operator=(const CLockedString&) = delete;

  CLockedString& operator=(std::string value);
  [[nodiscard]] std::string Get() const;

 private:
  mutable std::mutex m_mutex;
  std::string m_value;
};

// Full path of the temporary package file, set by the worker when an attempt writes one.
extern CLockedString g_strTempSetupPath;
