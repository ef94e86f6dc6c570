// The POSIX back end on Linux: the program's own file is /proc/self/exe.
#include <filesystem>
#include <system_error>

#include "platform/process.h"

namespace platform {

std::string ApplicationName() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "Kestrel";
  return self.stem().string();
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// The standard streams are already the terminal's, or where they were redirected.
void ReachStartingConsole() {}

}  // namespace platform
