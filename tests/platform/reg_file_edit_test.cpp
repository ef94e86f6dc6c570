// Setting one per-user number in the registry file: the text edit, and the file written whole.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/registry/reg_file.h"
#include "tests/support/desktop_home.h"
#include "tests/support/sandbox.h"

namespace {

using namespace platform::registry;
using kestrel::test::Sandbox;
using kestrel::test::ScopedDesktopHome;

// The whole key path, root name included, in the form WithDwordValue takes.
const char kKey[] = "HKEY_CURRENT_USER\\Software\\Keldane\\Quillon";

TEST(RegFileEditTest, SetsTheValueAndKeepsEveryOtherLineAsItWas) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // As the expected texts show: 42 is written as dword:0000002a, eight lowercase hex digits; an
  // empty text gets the REGEDIT4 header; a missing key is appended after one blank line; a key
  // present in any case gets the value line after its own lines; a value already there in another
  // case loses its line and the key is appended anew, in the file's CR LF endings, the
  // unterminated last line ending first.
  const std::vector<Case> cases = {
      {"no file yet", "", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n\"Serial\"=dword:0000002a\n"},
      {"another key only",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n\"A\"=\"1\"\n",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n\"A\"=\"1\"\n\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n"
       "\"Serial\"=dword:0000002a\n"},
      {"the key with another value, and comments",
       "REGEDIT4\n; mine\n[hkey_current_user\\software\\keldane\\quillon]\n\"_SETUP_USE_SMART_OPEN_URL\"=\"0\"\n",
       "REGEDIT4\n; mine\n[hkey_current_user\\software\\keldane\\quillon]\n\"_SETUP_USE_SMART_OPEN_URL\"=\"0\"\n"
       "\"Serial\"=dword:0000002a\n"},
      {"the value there already, in another case, CR LF lines",
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\r\n\"serial\"=dword:00000007\r\n\"B\"=\"x\"\r\n"
       "[HKEY_CURRENT_USER\\Other]\r\n\"A\"=\"1\"",
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\r\n\"B\"=\"x\"\r\n[HKEY_CURRENT_USER\\Other]\r\n"
       "\"A\"=\"1\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\r\n\"Serial\"=dword:0000002a\r\n"},
  };
  for (const Case& c : cases) {
    // An empty result means WithDwordValue refused the text.
    const auto edited = WithDwordValue(c.before, kKey, "Serial", 42);
    ASSERT_TRUE(edited) << c.name;
    EXPECT_EQ(*edited, c.after) << c.name;
  }
}

TEST(RegFileEditTest, LeavesAFileThatIsNotARegistryFileAlone) {
  // Without the header nothing is edited, even when a line for the same value name is present.
  EXPECT_FALSE(WithDwordValue("my notes\n", kKey, "Serial", 1));
  EXPECT_FALSE(WithDwordValue("\"Serial\"=dword:1\n", kKey, "Serial", 1));
}

// Each test gets a sandboxed desktop home, so TheRegistry reads and writes registry.reg under the
// sandbox's config folder.
class RegistryWriteTest : public ::testing::Test {
 protected:
  [[nodiscard]] std::string File() const { return m_desktop.ConfigHome() + "/kestrel/registry.reg"; }
  // Returns 0 on any failure to open or query; the tests write 7 and 9, so 0 never passes for a
  // stored value.
  [[nodiscard]] std::uint32_t Read() const {
    Key key;
    std::uint32_t value = 0;
    // The size goes in as the buffer's capacity and comes back as the stored length.
    std::uint32_t size = sizeof value;
    if (key.Open(Root::kCurrentUser, "Software\\Keldane\\Quillon") != error::kSuccess) return 0;
    if (key.QueryValue("Serial", &value, &size) != error::kSuccess) return 0;
    return value;
  }
  // Lets a test see that writing the file whole leaves no other file behind in the folder.
  [[nodiscard]] std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_desktop.ConfigHome() + "/kestrel")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  Sandbox m_sandbox;
  // m_sandbox is declared first, so it is built before m_desktop, which is given it, and destroyed
  // after.
  ScopedDesktopHome m_desktop{m_sandbox};
};

TEST_F(RegistryWriteTest, CreatesTheFileOwnerOnlyAndReadsBackWhatWasWritten) {
  ASSERT_EQ(TheRegistry().SetDwordValue(Root::kCurrentUser, "Software\\Keldane\\Quillon", "Serial", 7),
            error::kSuccess);
  EXPECT_EQ(Read(), 7U);
  struct stat status {};
  ASSERT_EQ(::stat(File().c_str(), &status), 0);
  // A file the registry creates gets mode 0600: read and write for the owner only.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"registry.reg"});
}

TEST_F(RegistryWriteTest, ReplacesTheFileWholeKeepingItsOtherSettingsAndMode) {
  const std::string before = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n\"_SETUP_USE_SMART_OPEN_URL\"=\"0\"\n";
  m_desktop.WriteRegistry(before);
  // A mode that differs from the default, so the check below shows the replaced file took over the
  // old mode.
  std::filesystem::permissions(File(), std::filesystem::perms(0640));
  ASSERT_EQ(TheRegistry().SetDwordValue(Root::kCurrentUser, "Software\\Keldane\\Quillon", "Serial", 9),
            error::kSuccess);
  // The other setting's line is kept byte for byte and the new value is appended after it.
  EXPECT_EQ(Sandbox::Read(File()), before + "\"Serial\"=dword:00000009\n");
  EXPECT_EQ(std::filesystem::status(File()).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"registry.reg"});
}

TEST_F(RegistryWriteTest, RefusesWhatItCannotEditSafely) {
  m_desktop.WriteRegistry("not a registry file\n");
  // A text without a registry header is refused, and left as it was.
  EXPECT_EQ(TheRegistry().SetDwordValue(Root::kCurrentUser, "Software\\Keldane\\Quillon", "Serial", 1),
            error::kAccessDenied);
  EXPECT_EQ(Sandbox::Read(File()), "not a registry file\n");
  // Only per-user keys are written; the classes root is refused.
  EXPECT_EQ(TheRegistry().SetDwordValue(Root::kClassesRoot, "http", "Serial", 1), error::kAccessDenied);

  // A link is the user's business: nothing is written through it, nor is it replaced.
  std::filesystem::remove(File());
  const std::string elsewhere = m_sandbox.Write("elsewhere.reg", "REGEDIT4\n");
  std::filesystem::create_symlink(elsewhere, File());
  EXPECT_EQ(TheRegistry().SetDwordValue(Root::kCurrentUser, "Software\\Keldane\\Quillon", "Serial", 1),
            error::kAccessDenied);
  // The link is still a link, and its target keeps its text.
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(Sandbox::Read(elsewhere), "REGEDIT4\n");
}

}  // namespace
