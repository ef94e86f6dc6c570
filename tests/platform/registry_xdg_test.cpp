// The XDG desktop's registry: per-user keys from the regedit file in the config folder, the
// browser command from that file, $BROWSER or the desktop's default.
#include "platform/registry.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/desktop_home.h"
#include "tests/support/sandbox.h"

namespace {

using namespace platform::registry;
using kestrel::test::Sandbox;
using kestrel::test::ScopedDesktopHome;
using kestrel::test::ScopedEnv;

// The per-user key whose values these tests set and read.
constexpr const char* kSwitchKey = "Software\\Keldane\\Quillon";
// The classes-root key whose unnamed value is the browser command.
constexpr const char* kCommandKey = "http\\shell\\open\\command";

// The text of a value as its bytes come back; nothing when the read fails.
std::optional<std::string> ReadText(Root root, const char* subKey, const char* valueName) {
  Key key;
  if (key.Open(root, subKey) != error::kSuccess) return std::nullopt;
  std::uint32_t size = 0;
  // The first query, without a buffer, learns the size; the second reads that many bytes, so the
  // text keeps its stored trailing zero.
  if (key.QueryValue(valueName, nullptr, &size) != error::kSuccess) return std::nullopt;
  std::string bytes(size, '\0');
  if (key.QueryValue(valueName, bytes.data(), &size) != error::kSuccess) return std::nullopt;
  return bytes;
}

TEST(RegistryFileTest, PerUserKeysComeFromTheConfigFolderAndAreReadAfresh) {
  Sandbox sandbox;
  ScopedDesktopHome desktop(sandbox);
  // With no registry file, Open or the query fails and no text comes back.
  EXPECT_FALSE(ReadText(Root::kCurrentUser, kSwitchKey, "_SETUP_USE_SMART_OPEN_URL")) << "no file";

  desktop.WriteRegistry("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n\"_SETUP_USE_SMART_OPEN_URL\"=\"0\"\n");
  // "0" comes back as two bytes: the character and its terminating zero.
  EXPECT_EQ(ReadText(Root::kCurrentUser, kSwitchKey, "_SETUP_USE_SMART_OPEN_URL"), std::string("0\0", 2));
  // Key paths and value names match in any case.
  EXPECT_EQ(ReadText(Root::kCurrentUser, "SOFTWARE\\keldane\\QUILLON", "_setup_use_smart_open_url"),
            std::string("0\0", 2));
  EXPECT_FALSE(ReadText(Root::kClassesRoot, kSwitchKey, "_SETUP_USE_SMART_OPEN_URL")) << "another root";
  Key parent;
  // A key that appears only as part of a deeper section's path still opens.
  EXPECT_EQ(parent.Open(Root::kCurrentUser, "Software\\Keldane"), error::kSuccess) << "a key with sub-keys only";

  desktop.WriteRegistry("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n\"_SETUP_USE_SMART_OPEN_URL\"=\"12\"\n");
  // The rewritten file is read afresh, so the new value shows at once.
  EXPECT_EQ(ReadText(Root::kCurrentUser, kSwitchKey, "_SETUP_USE_SMART_OPEN_URL"), std::string("12\0", 3));

  {
    const std::string other = sandbox.File("other-config");
    std::filesystem::create_directories(other + "/kestrel");
    std::ofstream(other + "/kestrel/registry.reg") << "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n\"v\"=\"x\"\n";
    // An absolute XDG_CONFIG_HOME moves the registry file to that folder.
    ScopedEnv configHome("XDG_CONFIG_HOME", other.c_str());
    EXPECT_EQ(ReadText(Root::kCurrentUser, kSwitchKey, "v"), std::string("x\0", 2));
    // Set after configHome in the same scope, so it replaces that value until the block ends and
    // the desktop's own config home is used again.
    ScopedEnv relative("XDG_CONFIG_HOME", "other-config");
    EXPECT_EQ(ReadText(Root::kCurrentUser, kSwitchKey, "_SETUP_USE_SMART_OPEN_URL"), std::string("12\0", 3))
        << "a relative XDG_CONFIG_HOME is ignored";
  }

  const std::string file = desktop.ConfigHome() + "/kestrel/registry.reg";
  const std::string big = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n\"_SETUP_USE_SMART_OPEN_URL\"=\"1\"\n";
  // One MiB of ';' pushes the file past the size the registry will read, so even its valid first
  // lines are not used.
  desktop.WriteRegistry(big + std::string(1 << 20, ';'));
  EXPECT_FALSE(ReadText(Root::kCurrentUser, kSwitchKey, "_SETUP_USE_SMART_OPEN_URL")) << "too big: not read at all";
  std::filesystem::remove(file);
  // A FIFO stands where the file was; the read must return at once rather than block.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(ReadText(Root::kCurrentUser, kSwitchKey, "_SETUP_USE_SMART_OPEN_URL")) << "a pipe is not waited on";
}

TEST(RegistryFileTest, TheBrowserCommandComesFromTheFileThenBrowserThenTheDesktopDefault) {
  Sandbox sandbox;
  ScopedDesktopHome desktop(sandbox);
  // A null value name reads the key's unnamed value.
  const auto command = [] { return ReadText(Root::kClassesRoot, kCommandKey, nullptr); };
  // Expected commands end with the zero a string value is stored with.
  const auto text = [](const std::string& s) { return std::optional<std::string>(s + '\0'); };
  const auto write = [](const std::string& path, const std::string& content) { std::ofstream(path) << content; };

  EXPECT_FALSE(command()) << "nothing configured";

  write(desktop.SystemApplications() + "/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/http=system.desktop\n");
  write(desktop.SystemApplications() + "/system.desktop", "[Desktop Entry]\nName=System\nExec=system-browser %u\n");
  // The system list names system.desktop, whose Exec %u becomes %1.
  EXPECT_EQ(command(), text("system-browser %1"));

  // In the user's list only the http handler under [Default Applications] counts, spaces around =
  // allowed; gone.desktop has no file, so web.desktop, the next entry, is used.
  write(desktop.ConfigHome() + "/mimeapps.list",
        "[Added Associations]\nx-scheme-handler/http=ignored.desktop\n"
        "[Default Applications]\ntext/html=ignored.desktop\nx-scheme-handler/http = gone.desktop;web.desktop;\n");
  // The localised Exec[de] and the action section's Exec are passed over; \s becomes a space, %U
  // becomes %1 and %i is dropped.
  write(desktop.Applications() + "/web.desktop",
        "[Desktop Entry]\nExec[de]=localised %u\nExec=\"/opt/web\\sbrowser/run\" --new-window %U %i\n"
        "[Desktop Action private]\nExec=private %u\n");
  EXPECT_EQ(command(), text("\"/opt/web browser/run\" --new-window %1")) << "the user's list, first installed entry";

  {
    // The lowercased last entry of XDG_CURRENT_DESKTOP names a desktop-specific list, consulted
    // before the plain one.
    ScopedEnv desktopName("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    write(desktop.ConfigHome() + "/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/http=gnome.desktop\n");
    write(desktop.SystemApplications() + "/gnome.desktop", "[Desktop Entry]\nExec=gnome-browser\n");
    EXPECT_EQ(command(), text("gnome-browser")) << "the desktop's own list first";
  }

  const struct {
    const char* browser;
    const char* expected;
  } variables[] = {
      {"firefox:chromium", "firefox \"%1\""},
      {"lynx -dump %s:w3m", "lynx -dump %1"},
      {":w3m", "\"/opt/web browser/run\" --new-window %1"},  // an empty first entry is no browser
  };
  // $BROWSER comes before the lists: its first colon-separated entry is used, %s becomes %1, and
  // without %s a quoted "%1" is appended; an empty first entry falls back to the desktop default,
  // not to the next entry.
  for (const auto& variable : variables) {
    ScopedEnv browser("BROWSER", variable.browser);
    EXPECT_EQ(command(), text(variable.expected)) << variable.browser;
  }

  ScopedEnv browser("BROWSER", "firefox");
  // A command in the registry file wins over $BROWSER.
  desktop.WriteRegistry("REGEDIT4\n[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n@=\"from-file \\\"%1\\\"\"\n");
  EXPECT_EQ(command(), text("from-file \"%1\""));
  desktop.WriteRegistry("REGEDIT4\n[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n\"other\"=\"x\"\n");
  EXPECT_FALSE(command()) << "the file's key is taken whole, even without the value";
}

}  // namespace
