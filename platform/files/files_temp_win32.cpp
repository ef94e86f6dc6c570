#include <algorithm>

#include "platform/files.h"
#include "platform/files/temp_reservations.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace temp_reservations {

void RemoveFile(const std::string& reservation) {
  if (!reservation.empty()) ::DeleteFileW(win32::Utf8ToWide(reservation).c_str());
}

}  // namespace temp_reservations

namespace files {

using win32::Utf8ToWide;
using win32::WideToUtf8;

std::string GetTempPath() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) return ".\\";
  std::string directory = WideToUtf8(std::wstring_view(path, length));
  if (directory.back() != '\\' && directory.back() != '/') directory += '\\';
  return directory;
}

// The temporary folder, where Windows programs start their installers from.
std::string GetProgramTempPath(std::vector<std::string>& refused) {
  refused.clear();
  return GetTempPath();
}

// The system's namer: the prefix's first three characters, hexadecimal digits and ".tmp",
// created empty so that the name stays ours.
std::string GetTempFileName(const std::string& directory, const std::string& prefix) {
  wchar_t name[MAX_PATH];
  if (!::GetTempFileNameW(Utf8ToWide(directory).c_str(), Utf8ToWide(prefix).c_str(), 0, name)) return {};
  std::string reservation = WideToUtf8(name);
  temp_reservations::Add(reservation);
  return reservation;
}

namespace {

constexpr std::size_t kLargestWrite = 1 << 30;  // a DWORD count, well inside what one call takes

// The package file: its handle kept, without write or delete sharing, until Close.
class Win32ExecutableFile final : public NewExecutableFile {
 public:
  Win32ExecutableFile(std::string path, HANDLE handle, std::string reservation)
      : m_path(std::move(path)), m_handle(handle), m_reservation(std::move(reservation)) {}
  ~Win32ExecutableFile() override;

  bool Write(std::string_view data) override;
  bool Close() override;

 private:
  std::string m_path;
  HANDLE m_handle;
  std::string m_reservation;
  bool m_failed = false;
  bool m_finished = false;
};

}  // namespace

std::unique_ptr<NewExecutableFile> NewExecutableFile::Create(const std::string& path) {
  std::string reservation = temp_reservations::Claim(path);
  // CREATE_NEW refuses any existing name, a link's as well.
  const HANDLE handle = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // The name is lost to this file; its reservation serves nothing any more.
    temp_reservations::RemoveFile(reservation);
    return nullptr;
  }
  return std::make_unique<Win32ExecutableFile>(path, handle, std::move(reservation));
}

Win32ExecutableFile::~Win32ExecutableFile() {
  if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
  if (m_finished) return;
  ::DeleteFileW(Utf8ToWide(m_path).c_str());
  temp_reservations::RemoveFile(m_reservation);
}

bool Win32ExecutableFile::Write(std::string_view data) {
  while (!m_failed && !data.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), kLargestWrite));
    DWORD written = 0;
    if (!::WriteFile(m_handle, data.data(), chunk, &written, nullptr) || written == 0) {
      m_failed = true;
    } else {
      data.remove_prefix(written);
    }
  }
  return !m_failed;
}

bool Win32ExecutableFile::Close() {
  if (m_handle == INVALID_HANDLE_VALUE) return m_finished;
  const HANDLE handle = m_handle;
  m_handle = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(handle) || m_failed) return false;
  m_finished = true;
  if (!m_reservation.empty()) temp_reservations::Keep(m_path, m_reservation);
  return true;
}

}  // namespace files
}  // namespace platform
