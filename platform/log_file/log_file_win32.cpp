// Run logs on Windows. The folder is made with the default security of the folder above it
// (under %LOCALAPPDATA%, the user's alone); the open log can be read while the run goes on.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/log_file.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

using win32::Utf8ToWide;
using win32::WideToUtf8;

const wchar_t kNamePrefix[] = L"kestrel-";
const wchar_t kNamePattern[] = L"kestrel-*.log";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Makes `folder` and the folders above it that are missing; true when it is a folder now.
bool MakeFolders(const std::string& folder) {
  for (std::size_t end = 0; end != std::string::npos;) {
    end = folder.find_first_of("\\/", end + 1);
    const std::string part = folder.substr(0, end);
    // A drive ("C:") or a share's name is no folder to make.
    if (part.empty() || part.back() == ':' || IsSeparator(part.back())) continue;
    ::CreateDirectoryW(Utf8ToWide(part).c_str(), nullptr);
  }
  const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Sorts by age: the UTC time to the millisecond, then the process.
std::wstring RunLogName() {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  wchar_t name[64];
  std::swprintf(name, sizeof name / sizeof name[0], L"%ls%04u%02u%02uT%02u%02u%02u.%03uZ-%lu.log", kNamePrefix,
                now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                static_cast<unsigned long>(::GetCurrentProcessId()));
  return name;
}

// Removes the oldest run logs beyond the current one and `keep` - 1 others; what cannot be
// listed or removed stays.
void RemoveOldLogs(const std::wstring& folder, const std::wstring& current, std::size_t keep) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW((folder + L"\\" + kNamePattern).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    // The pattern also matches short names and longer extensions (".log1"): checked again.
    if (name != current && name.starts_with(kNamePrefix) && name.ends_with(L".log") &&
        !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      names.push_back(name);
    }
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  if (names.size() < keep) return;
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i + keep - 1 < names.size(); ++i) ::DeleteFileW((folder + L"\\" + names[i]).c_str());
}

class Win32LogFile final : public LogFile {
 public:
  Win32LogFile(std::string path, HANDLE file) : LogFile(std::move(path)), m_file(file) {}
  ~Win32LogFile() override { ::CloseHandle(m_file); }
  Win32LogFile(const Win32LogFile&) = delete;
  Win32LogFile& operator=(const Win32LogFile&) = delete;

  void Append(std::string_view text) override {
    while (!m_failed && !text.empty()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
      if (!::WriteFile(m_file, text.data(), chunk, &written, nullptr) || written == 0) {
        m_failed = true;
        return;
      }
      text.remove_prefix(written);
    }
  }

 private:
  HANDLE m_file;
  bool m_failed = false;
};

std::unique_ptr<LogFile> Open(const std::string& path, DWORD disposition) {
  // Others may read it, and delete it, while the run writes.
  const HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32LogFile>(path, file);
}

}  // namespace

std::unique_ptr<LogFile> LogFile::CreateInFolder(const std::string& folder, std::size_t keep) {
  if (folder.empty() || !MakeFolders(folder)) return nullptr;
  const std::wstring name = RunLogName();
  auto log = Open(folder + "\\" + WideToUtf8(name), CREATE_NEW);
  if (log) RemoveOldLogs(Utf8ToWide(folder), name, std::max<std::size_t>(keep, 1));
  return log;
}

std::unique_ptr<LogFile> LogFile::CreateAt(const std::string& path) {
  if (path.empty()) return nullptr;
  return Open(path, CREATE_ALWAYS);
}

std::string UtcTimestamp() {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

}  // namespace platform
