// SaveProgramFile: a whole file or none at the target, never part of one.
#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/locale.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform::files {
namespace {

using win32::Utf8ToWide;

constexpr int kNameAttempts = 100;
constexpr std::size_t kLargestWrite = 1 << 30;  // a DWORD count, well inside what one call takes

// The partial file beside the target (so that placing it is a rename on one volume); removed
// unless it was renamed into place.
class PartialFile {
 public:
  explicit PartialFile(const std::string& target) {
    const DWORD seed = ::GetTickCount() ^ (::GetCurrentProcessId() << 16);
    for (int attempt = 0; attempt < kNameAttempts && m_handle == INVALID_HANDLE_VALUE; ++attempt) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, ".partial-%08lX", static_cast<unsigned long>(seed + attempt));
      m_path = Utf8ToWide(target + suffix);
      // CREATE_NEW: never another file of that name, nor one a link points at.
      m_handle = ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (m_handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    m_created = m_handle != INVALID_HANDLE_VALUE;
  }
  ~PartialFile() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
    if (m_created && !m_placed) ::DeleteFileW(m_path.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  [[nodiscard]] bool Opened() const { return m_created; }

  bool Write(std::string_view data) {
    while (!data.empty()) {
      const auto chunk = static_cast<DWORD>(std::min(data.size(), kLargestWrite));
      DWORD written = 0;
      if (!::WriteFile(m_handle, data.data(), chunk, &written, nullptr) || written == 0) return false;
      data.remove_prefix(written);
    }
    return ::FlushFileBuffers(m_handle) != 0;
  }

  // Closes the file and gives it the target's name; without `replace`, a target that appeared
  // since the caller looked is not replaced either.
  bool Place(const std::string& target, bool replace) {
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) return false;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    m_placed = ::MoveFileExW(m_path.c_str(), Utf8ToWide(target).c_str(), flags) != 0;
    return m_placed;
  }

 private:
  std::wstring m_path;
  HANDLE m_handle = INVALID_HANDLE_VALUE;
  bool m_created = false;
  bool m_placed = false;
};

}  // namespace

bool SaveProgramFile(const std::string& path, std::string_view data, bool replace, std::string& error) {
  PartialFile partial(path);
  if (!partial.Opened() || !partial.Write(data) || !partial.Place(path, replace)) {
    // Read before the partial file's removal can change the thread's last error.
    error = SystemMessageToWindowText(win32::LastErrorText());
    return false;
  }
  return true;
}

bool CanSaveProgramFile(const std::string& path, std::string& error) {
  const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // What placing the file onto a folder would meet.
    error = SystemMessageToWindowText(win32::SystemErrorText(ERROR_ACCESS_DENIED));
    return false;
  }
  const PartialFile partial(path);
  if (!partial.Opened()) {
    error = SystemMessageToWindowText(win32::LastErrorText());
    return false;
  }
  return true;
}

}  // namespace platform::files
