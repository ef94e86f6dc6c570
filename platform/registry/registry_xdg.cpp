// The XDG desktop's registry: the per-user keys are the file
// ${XDG_CONFIG_HOME:-~/.config}/kestrel/registry.reg in the regedit export format;
// HKEY_CLASSES_ROOT\http\shell\open\command comes from that file when it holds the key, else
// from the desktop's default browser.
// A write replaces the file whole: a new file beside it, then renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/registry/default_browser_xdg.h"
#include "platform/registry.h"
#include "platform/registry/reg_file.h"
#include "platform/xdg/xdg.h"

namespace platform::registry {
namespace {

// Far beyond any hand-written registry file; a bigger one is not read at all rather than cut.
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::string_view kBrowserCommandKey = "hkey_classes_root\\http\\shell\\open\\command";

std::string RootName(Root root) {
  return root == Root::kCurrentUser ? "hkey_current_user" : "hkey_classes_root";
}

std::string UserFilePath() {
  const std::string configHome = xdg::ConfigHome();
  return configHome.empty() ? std::string() : configHome + "/kestrel/registry.reg";
}

KeyMap ReadUserFile() {
  const std::string path = UserFilePath();
  if (path.empty()) return {};
  const auto text = xdg::ReadSmallFile(path, kMaxFileBytes);
  return text ? ParseRegFile(*text) : KeyMap{};
}

// A new file beside `path`, removed again unless Commit renamed it over `path`.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& path) : m_path(path), m_temp(path + ".XXXXXX") {
    m_fd = ::mkstemp(m_temp.data());
  }
  ~ReplacementFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed) ::unlink(m_temp.c_str());
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  [[nodiscard]] bool Commit(std::string_view content, mode_t mode) {
    if (m_fd < 0 || ::fchmod(m_fd, mode) != 0) return false;
    while (!content.empty()) {
      const ssize_t written = ::write(m_fd, content.data(), content.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      content.remove_prefix(static_cast<std::size_t>(written));
    }
    const int fd = std::exchange(m_fd, -1);
    if (::fsync(fd) != 0 || ::close(fd) != 0) return false;
    m_committed = ::rename(m_temp.c_str(), m_path.c_str()) == 0;
    return m_committed;
  }

 private:
  std::string m_path;
  std::string m_temp;
  int m_fd = -1;
  bool m_committed = false;
};

long WriteUserValue(std::string_view subKey, std::string_view valueName, std::uint32_t value) {
  const std::string path = UserFilePath();
  if (path.empty()) return error::kAccessDenied;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) return error::kAccessDenied;
  std::string text;
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) {
    // Only a plain file is replaced; a link or anything else is the user's business.
    if (!S_ISREG(status.st_mode)) return error::kAccessDenied;
    const auto current = xdg::ReadSmallFile(path, kMaxFileBytes);
    if (!current) return error::kAccessDenied;
    text = *current;
    mode = status.st_mode & 07777;
  } else if (errno != ENOENT) {
    return error::kAccessDenied;
  }
  std::string key = "HKEY_CURRENT_USER";
  if (!subKey.empty()) key.append("\\").append(subKey);
  const auto edited = WithDwordValue(text, key, valueName, value);
  if (!edited) return error::kAccessDenied;
  ReplacementFile replacement(path);
  return replacement.Commit(*edited, mode) ? error::kSuccess : error::kAccessDenied;
}

class DesktopRegistry final : public Registry {
 public:
  std::optional<ValueMap> LoadKey(Root root, std::string_view subKey) override {
    std::string path = RootName(root);
    if (!subKey.empty()) path.append("\\").append(LowerCase(subKey));
    const KeyMap keys = ReadUserFile();
    if (const auto key = keys.find(path); key != keys.end()) return key->second;
    // A key that only has sub-keys exists as well.
    if (const auto below = keys.lower_bound(path + "\\"); below != keys.end() && below->first.starts_with(path + "\\")) {
      return ValueMap{};
    }
    if (path == kBrowserCommandKey) {
      if (const auto command = DefaultBrowserCommand()) {
        std::vector<std::uint8_t> text(command->begin(), command->end());
        text.push_back(0);
        return ValueMap{{"", std::move(text)}};
      }
    }
    return std::nullopt;
  }

  long SetDwordValue(Root root, std::string_view subKey, std::string_view valueName, std::uint32_t value) override {
    if (root != Root::kCurrentUser) return error::kAccessDenied;
    return WriteUserValue(subKey, valueName, value);
  }
};

DesktopRegistry g_desktopRegistry;
Registry* g_registry = &g_desktopRegistry;

}  // namespace

Registry& TheRegistry() { return *g_registry; }

ScopedRegistryOverride::ScopedRegistryOverride(Registry& registry) : m_previous(g_registry) { g_registry = &registry; }
ScopedRegistryOverride::~ScopedRegistryOverride() { g_registry = m_previous; }

}  // namespace platform::registry
