// A user's desktop made of folders inside a sandbox: HOME, the XDG folders and PATH point
// there, BROWSER and XDG_CURRENT_DESKTOP are unset, so no setting of the machine leaks in.
#pragma once

#include <string>

#include "tests/support/sandbox.h"

namespace kestrel::test {

class ScopedDesktopHome {
 public:
  explicit ScopedDesktopHome(const Sandbox& sandbox);

  // Folders, created: ~, ~/.config, ~/.local/share/applications, the system config folder,
  // the system data folder's applications, and the only folder on PATH.
  [[nodiscard]] std::string Home() const { return m_home; }
  [[nodiscard]] std::string ConfigHome() const { return m_home + "/.config"; }
  [[nodiscard]] std::string Applications() const { return m_home + "/.local/share/applications"; }
  [[nodiscard]] std::string SystemConfig() const { return m_systemConfig; }
  [[nodiscard]] std::string SystemApplications() const { return m_systemData + "/applications"; }
  [[nodiscard]] std::string Bin() const { return m_bin; }

  // Writes the per-user registry file, ~/.config/kestrel/registry.reg.
  void WriteRegistry(const std::string& text) const;

 private:
  std::string m_home;
  std::string m_systemConfig;
  std::string m_systemData;
  std::string m_bin;
  ScopedEnv m_homeVariable{"HOME", m_home.c_str()};
  ScopedEnv m_configHome{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv m_dataHome{"XDG_DATA_HOME", nullptr};
  ScopedEnv m_configDirs{"XDG_CONFIG_DIRS", m_systemConfig.c_str()};
  ScopedEnv m_dataDirs{"XDG_DATA_DIRS", m_systemData.c_str()};
  ScopedEnv m_desktop{"XDG_CURRENT_DESKTOP", nullptr};
  ScopedEnv m_browser{"BROWSER", nullptr};
  ScopedEnv m_path{"PATH", m_bin.c_str()};
};

}  // namespace kestrel::test
