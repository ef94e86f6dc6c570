/*
 * Creates the sandboxed desktop's folders and writes its per-user registry file. The header's
 * ScopedEnv members point the environment at those same folders.
 */
#include "tests/support/desktop_home.h"

#include <filesystem>
#include <fstream>

namespace kestrel::test {

ScopedDesktopHome::ScopedDesktopHome(const Sandbox& sandbox)
    : m_home(sandbox.File("home")),
      m_systemConfig(sandbox.File("etc/xdg")),
      m_systemData(sandbox.File("usr/share")),
      m_bin(sandbox.File("bin")) {
  // ConfigHome() is not listed because creating its kestrel subfolder creates it too, so
  // WriteRegistry can open its file without making any folders.
  for (const std::string& folder : {ConfigHome() + "/kestrel", Applications(), SystemConfig(), SystemApplications(), Bin()}) {
    std::filesystem::create_directories(folder);
  }
}

void ScopedDesktopHome::WriteRegistry(const std::string& text) const {
  // The trunc flag replaces any earlier registry. Binary mode writes the text byte for byte, with
  // no newline translation.
  std::ofstream(ConfigHome() + "/kestrel/registry.reg", std::ios::binary | std::ios::trunc) << text;
}

}  // namespace kestrel::test
