// A private virtual X server for tests that open windows, on a display number it picks itself
// (other programs on the machine run their own), stopped when this object goes.
#pragma once

#include <string>
#include <sys/types.h>

namespace kestrel::test {

class Xvfb {
 public:
  // Starts Xvfb with a 1280x1024 screen; Display() is empty when it could not be started.
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", or empty when no server runs.
  [[nodiscard]] const std::string& Display() const { return m_display; }
  // Whether an Xvfb program can be found at all: its absence is a reason to skip, not to fail.
  [[nodiscard]] static bool Installed();

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

}  // namespace kestrel::test
