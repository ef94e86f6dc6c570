/*
 * Gives each test a fresh directory of its own under the system temporary folder, created by
 * mkdtemp and removed with everything in it when the Sandbox goes. Write and Read move whole files
 * as raw bytes. ScopedEnv notes a variable's earlier value when it is built and puts that value
 * back, or unsets the variable, when it goes.
 */
#include "tests/support/sandbox.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrel::test {

Sandbox::Sandbox() {
  // mkdtemp replaces the trailing six X characters in place, so the pattern must be a writable
  // buffer of its own.
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a sandbox directory");
  m_path = pattern;
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // Read-only files and folders left by a test must not stop the clean-up.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  // The error_code overloads keep the destructor from throwing; whatever cannot be removed is left
  // behind.
  std::filesystem::remove_all(m_path, ignored);
}

std::string Sandbox::Write(const std::string& name, const std::string& content, unsigned mode) const {
  std::string path = File(name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  ::chmod(path.c_str(), mode);
  return path;
}

// A missing or empty file reads as an empty string, with no error.
std::string Sandbox::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
  // The old value is saved before anything is changed, so the destructor can restore it.
  if (const char* old = std::getenv(m_name.c_str())) {
    m_hadValue = true;
    m_oldValue = old;
  }
  if (value) {
    ::setenv(m_name.c_str(), value, 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  // A variable that did not exist before is unset again rather than left empty.
  if (m_hadValue) {
    ::setenv(m_name.c_str(), m_oldValue.c_str(), 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

}  // namespace kestrel::test
