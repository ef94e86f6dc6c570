// A fresh directory per test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace kestrel::test {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  [[nodiscard]] const std::string& Path() const { return m_path; }
  // Path of `name` inside the sandbox.
  [[nodiscard]] std::string File(const std::string& name) const { return m_path + "/" + name; }
  // Writes `content` to `name` and returns its path.
  std::string Write(const std::string& name, const std::string& content, unsigned mode = 0644) const;
  [[nodiscard]] static std::string Read(const std::string& path);

 private:
  std::string m_path;
};

// Sets an environment variable for the lifetime of this object (nullptr unsets it).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  bool m_hadValue = false;
  std::string m_oldValue;
};

}  // namespace kestrel::test
