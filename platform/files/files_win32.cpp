#include "platform/files.h"
#include "platform/files/temp_reservations.h"
#include "platform/locale.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform::files {
namespace {

using win32::Utf8ToWide;

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

DWORD Attributes(const std::string& path) { return ::GetFileAttributesW(Utf8ToWide(path).c_str()); }

// A handle that closes itself.
class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  [[nodiscard]] HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

std::optional<BY_HANDLE_FILE_INFORMATION> Identity(const std::string& path) {
  // No access asked for: the file's identity can be read even while it runs or is locked.
  const Handle file(::CreateFileW(Utf8ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.Get(), &information)) return std::nullopt;
  return information;
}

std::string LastErrorText() { return SystemMessageToWindowText(win32::LastErrorText()); }

// Copies `from` beside `to` and renames the copy into place, so `to` is either the old file or
// the whole new one.
bool CopyIntoPlace(const std::string& from, const std::string& to, std::string& error) {
  const std::wstring partial = Utf8ToWide(to + ".partial");
  if (!::CopyFileW(Utf8ToWide(from).c_str(), partial.c_str(), TRUE) ||
      !::MoveFileExW(partial.c_str(), Utf8ToWide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastErrorText();
    ::DeleteFileW(partial.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool Access(const std::string& path, int mode) {
  const DWORD attributes = Attributes(path);
  if (attributes == kNoAttributes) return false;
  return !((mode & access::kWrite) && (attributes & FILE_ATTRIBUTE_READONLY));
}

// The attribute byte is the low byte of the file's attributes, as the system keeps them
// (read-only, hidden, system, archive, ...).
std::optional<FileStatus> GetStatus(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == kNoAttributes) return std::nullopt;
  FileStatus status;
  status.attribute = static_cast<std::uint8_t>(attributes & 0xFF);
  return status;
}

bool SetStatus(const std::string& path, const FileStatus& status) {
  const DWORD attributes = status.attribute == attribute::kNormal ? FILE_ATTRIBUTE_NORMAL : status.attribute;
  return ::SetFileAttributesW(Utf8ToWide(path).c_str(), attributes) != 0;
}

// A program that runs from the file keeps it open without delete sharing: the system refuses.
bool DeleteFile(const std::string& path) {
  if (!::DeleteFileW(Utf8ToWide(path).c_str())) return false;
  temp_reservations::Release(path);
  return true;
}

bool MoveFile(const std::string& from, const std::string& to, std::string& error) {
  if (::MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    temp_reservations::Release(from);
    return true;
  }
  if (::GetLastError() != ERROR_NOT_SAME_DEVICE) {
    error = LastErrorText();
    return false;
  }
  if (!CopyIntoPlace(from, to, error)) return false;
  // The copy is in place; an original that cannot go (a package still running) stays behind.
  DeleteFile(from);
  return true;
}

bool IsSameFile(const std::string& first, const std::string& second) {
  const auto a = Identity(first);
  const auto b = Identity(second);
  return a && b && a->dwVolumeSerialNumber == b->dwVolumeSerialNumber && a->nFileIndexHigh == b->nFileIndexHigh &&
         a->nFileIndexLow == b->nFileIndexLow;
}

}  // namespace platform::files
