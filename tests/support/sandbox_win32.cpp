/*
 * Windows versions of Sandbox and ScopedEnv, keeping the interface the POSIX file keeps. Paths are
 * held as UTF-8 and turned into wide strings at every Win32 call. The sandbox folder takes a
 * random name under the user's temporary path, and the destructor removes it with a recursive walk
 * that clears attributes first. Write maps the POSIX mode onto the read-only attribute, and
 * ScopedEnv goes through _putenv_s, where an empty value removes the variable.
 */
#include "platform/win32/windows_api.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/win32/wide_text.h"
#include "tests/support/sandbox.h"

namespace kestrel::test {
namespace {

using platform::win32::Utf8ToWide;

// Removes `path` and everything below it; read-only entries are made writable first.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry{};
  // The "\\*" pattern lists every entry of the folder, "." and ".." among them.
  const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Children are emptied first, since RemoveDirectoryW only removes an empty folder.
        RemoveTree(child);
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

Sandbox::Sandbox() {
  wchar_t temp[MAX_PATH + 1];
  // GetTempPathW returns the length without the terminator, or the size it needs when the buffer
  // is too small; a length above MAX_PATH therefore means the path did not fit.
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  std::random_device seed;
  // CreateDirectoryW fails when the name already exists, so a taken name just moves on to a new
  // random number, with up to 100 tries.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = std::wstring(temp) + L"kestrel-test-" + std::to_wstring(seed());
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
      m_path = platform::win32::WideToUtf8(path);
      return;
    }
  }
  throw std::runtime_error("cannot create a sandbox directory");
}

Sandbox::~Sandbox() { RemoveTree(Utf8ToWide(m_path)); }

// The mode's owner write bit is the read-only attribute; the rest has no meaning here.
std::string Sandbox::Write(const std::string& name, const std::string& content, unsigned mode) const {
  const std::string path = File(name);
  {
    std::ofstream out(std::filesystem::path(Utf8ToWide(path)), std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  // With 0644 the owner write bit 0200 is set and nothing changes; 0444 clears it and marks the
  // file read-only.
  if (!(mode & 0200)) ::SetFileAttributesW(Utf8ToWide(path).c_str(), FILE_ATTRIBUTE_READONLY);
  return path;
}

std::string Sandbox::Read(const std::string& path) {
  std::ifstream in(std::filesystem::path(Utf8ToWide(path)), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
  if (const char* old = std::getenv(m_name.c_str())) {
    m_hadValue = true;
    m_oldValue = old;
  }
  // An empty value removes the variable.
  ::_putenv_s(m_name.c_str(), value ? value : "");
}

// An earlier value is put back; otherwise the empty value removes the variable.
ScopedEnv::~ScopedEnv() { ::_putenv_s(m_name.c_str(), m_hadValue ? m_oldValue.c_str() : ""); }

}  // namespace kestrel::test
