// The XDG desktop's registry: the per-user keys are the file
// ${XDG_CONFIG_HOME:-~/.config}/kestrel/registry.reg in the regedit export format;
// HKEY_CLASSES_ROOT\http\shell\open\command comes from that file when it holds the key, else
// from the desktop's default browser.
#include <string>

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

KeyMap ReadUserFile() {
  const std::string configHome = xdg::ConfigHome();
  if (configHome.empty()) return {};
  const auto text = xdg::ReadSmallFile(configHome + "/kestrel/registry.reg", kMaxFileBytes);
  return text ? ParseRegFile(*text) : KeyMap{};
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
};

DesktopRegistry g_desktopRegistry;
Registry* g_registry = &g_desktopRegistry;

}  // namespace

Registry& TheRegistry() { return *g_registry; }

ScopedRegistryOverride::ScopedRegistryOverride(Registry& registry) : m_previous(g_registry) { g_registry = &registry; }
ScopedRegistryOverride::~ScopedRegistryOverride() { g_registry = m_previous; }

}  // namespace platform::registry
