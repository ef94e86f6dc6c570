/*
 * Tests how a URL is opened in the user's browser, how the browser command line is built, and the
 * registry readers behind both, using real recording programs under a sandboxed desktop home.
 * OpenUrlTest writes a registry file and routes registry and shell calls through counting wrappers
 * that forward to the real ones. Each test then checks which path was taken: the registered http
 * open command run through WinExec, or the shell's Open. The command is cached in the global
 * g_strBrowserCommand, so the fixture and each loop case clear it first.
 */
#include "link/open_url.h"

#include <climits>
#include <filesystem>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "platform/shell.h"
#include "tests/support/desktop_home.h"
#include "tests/support/recording_program.h"
#include "tests/support/sandbox.h"

namespace {

using platform::registry::Root;
using kestrel::test::RecordingProgram;
using kestrel::test::Sandbox;
using kestrel::test::ScopedDesktopHome;
using Runs = std::vector<RecordingProgram::Run>;

constexpr int kShow = 5;
// Compared verbatim with the arguments the recording browser and opener write down.
constexpr const char* kUrl = "http://127.0.0.1:8/misc/reload_page_free.html";
// Paths as WriteRegistry writes them; Opens matches them case-insensitively through LowerCase.
constexpr const char* kProductKey = "Software\\Keldane\\Quillon";
constexpr const char* kCommandKey = "http\\shell\\open\\command";

// The machine's registry, with every opened key counted.
class CountingRegistry final : public platform::registry::Registry {
 public:
  explicit CountingRegistry(Registry& real) : m_real(real) {}
  std::optional<platform::registry::ValueMap> LoadKey(Root root, std::string_view subKey) override {
    // The key is counted lowercased, so any spelling of one key adds to one counter, while the
    // real LoadKey still gets the spelling it was called with.
    ++m_opens[{root, platform::registry::LowerCase(subKey)}];
    return m_real.LoadKey(root, subKey);
  }
  // Writes are forwarded and not counted; only LoadKey counts as an open.
  long SetDwordValue(Root root, std::string_view subKey, std::string_view valueName, std::uint32_t value) override {
    return m_real.SetDwordValue(root, subKey, valueName, value);
  }
  // Gives 0 for a key never loaded, so a test can take a count before a call and compare it after.
  int Opens(Root root, std::string_view subKey) const {
    const auto count = m_opens.find({root, platform::registry::LowerCase(subKey)});
    return count == m_opens.end() ? 0 : count->second;
  }

 private:
  Registry& m_real;
  std::map<std::pair<Root, std::string>, int> m_opens;
};

// The machine's shell, with every call written down.
class CountingShell final : public platform::Shell {
 public:
  explicit CountingShell(Shell& real) : m_real(real) {}
  std::intptr_t Open(const std::string& fileOrUrl, int show) override {
    // Recorded before forwarding, so a call is counted even when the real shell starts nothing.
    m_opened.push_back(fileOrUrl);
    return m_real.Open(fileOrUrl, show);
  }
  std::uint32_t WinExec(const std::string& commandLine, int show) override {
    m_commandLines.push_back(commandLine);
    return m_real.WinExec(commandLine, show);
  }
  bool HasOpener() override { return m_real.HasOpener(); }

  // Public so tests can read and clear them between loop cases.
  std::vector<std::string> m_opened;
  std::vector<std::string> m_commandLines;

 private:
  Shell& m_real;
};

// The cases set the rules. Without %2, the first %1 becomes the URL and any later %1 stays. With
// %2 anywhere, even inside %25, the command is cut before the first quoted "%1", or before the
// first bare %1 if none is quoted, and a blank and the URL are appended. With no %1, the blank and
// the URL follow the whole command.
TEST(BuildBrowserCommandLineTest, SubstitutesOrAppendsWithinTheLimit) {
  const std::string U = "http://127.0.0.1:8/reload page.html?a=%1&b=%2";
  const std::size_t room = kBrowserCommandLineLimit - 1;  // bytes before the terminating NUL
  const struct {
    const char* name;
    std::string command;
    std::string url;
    std::string line;  // "" when it does not fit
  } cases[] = {
      {"quoted %1 only", "\"/opt/web/browser\" \"%1\"", U, "\"/opt/web/browser\" \"" + U + "\""},
      {"no placeholder", "\"/opt/web/browser\" -nohome", U, "\"/opt/web/browser\" -nohome " + U},
      {"quoted %1 and %2", "\"/opt/web/browser\" \"%1\" %2", U, "\"/opt/web/browser\"  " + U},
      {"bare %1 and %2", "/opt/web/browser %1 %2", U, "/opt/web/browser  " + U},
      {"%2 only", "browser -x %2", U, "browser -x %2 " + U},
      {"%1 twice", "browser %1 %1", U, "browser " + U + " %1"},
      {"other percent signs stay", "browser 100% --x=%d \"%1\"", U, "browser 100% --x=%d \"" + U + "\""},
      {"%2 inside a longer sequence", "browser %1 --x=%25", U, "browser  " + U},
      {"the first quoted %1 is the cut", "browser %1 \"%1\" %2", U, "browser %1  " + U},
      {"empty command", "", U, " " + U},
      {"text ends at a NUL", std::string("browser %1\0 %2", 14), std::string("http://a\0b", 10), "browser http://a"},
      {"line of exactly the room", std::string(room - 9, 'x') + " %1", "http://a", std::string(room - 9, 'x') + " http://a"},
      {"line one byte over", std::string(room - 9, 'x') + " %1", "http://ab", ""},
      {"appended line over", std::string(room - 8, 'x'), "http://a", ""},
      {"command of exactly the room", std::string(room - 2, 'x') + "%1", "", std::string(room - 2, 'x')},
      {"command over the room", std::string(room + 1, 'x') + "%1", "u", ""},
      {"command far over", std::string(10000, 'x') + " \"%1\"", "u", ""},
  };
  for (const auto& c : cases) {
    // Seeded with text, so each case shows the output is overwritten, with "" when the line does
    // not fit.
    std::string line = "previous";
    BuildBrowserCommandLine(c.command, c.url, line);
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_LE(line.size(), room) << c.name;
  }

  // The same string is command and output; the expected line shows the command is read in full
  // before the line replaces it.
  std::string command = "browser \"%1\"";
  BuildBrowserCommandLine(command, "u", command);
  EXPECT_EQ(command, "browser \"u\"") << "result and command are one string";
}

// Real processes: a recording browser and opener in the only folder on PATH; the registry
// file and the browser cache start empty.
class OpenUrlTest : public testing::Test {
 protected:
  // Clearing the cached command on both ends keeps one test's command from steering another.
  OpenUrlTest() { g_strBrowserCommand.clear(); }
  ~OpenUrlTest() override { g_strBrowserCommand.clear(); }

  // `switchValue`: the switch's data as the file writes it, or "" for no product key.
  void WriteRegistry(const std::string& switchValue, const std::string& command = "browser --new \\\"%1\\\"") const {
    // An empty switchValue or command leaves its whole key out of the text. The default command is
    // escaped once for C++ and once for the .reg string, so it is stored as browser --new "%1".
    std::string text = "REGEDIT4\n";
    if (!switchValue.empty()) text += "[HKEY_CURRENT_USER\\Software\\Keldane\\Quillon]\n\"_SETUP_USE_SMART_OPEN_URL\"=" + switchValue + "\n";
    if (!command.empty()) text += "[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n@=\"" + command + "\"\n";
    m_desktop.WriteRegistry(text);
  }

  // Built in this order: the sandbox, the desktop home, the recording programs in its bin folder,
  // then the counting wrappers and the overrides that install them for the code under test.
  Sandbox m_sandbox;
  ScopedDesktopHome m_desktop{m_sandbox};
  RecordingProgram m_browser{m_desktop.Bin(), "browser"};
  RecordingProgram m_opener{m_desktop.Bin(), "xdg-open"};
  CountingRegistry m_registry{platform::registry::TheRegistry()};
  platform::registry::ScopedRegistryOverride m_registryOverride{m_registry};
  CountingShell m_shell{platform::TheShell()};
  platform::ScopedShellOverride m_shellOverride{m_shell};
};

// The switch's text is read as a number: leading blanks are skipped, a sign and digits are taken,
// and the rest is ignored. Only 0, including text with no digits, sends the URL to the shell
// alone. Any other number, negatives included, and a missing product key keep the registered
// command.
TEST_F(OpenUrlTest, TheSwitchChoosesBetweenTheRegisteredCommandAndTheShell) {
  enum Way { kRegisteredCommand, kShellOnly };
  const struct {
    const char* name;
    std::string switchValue;
    Way way;
  } cases[] = {
      {"no product key", "", kRegisteredCommand},
      {"switch 0", "\"0\"", kShellOnly},
      {"switch 1", "\"1\"", kRegisteredCommand},
      {"blank, 12, letters", "\" 12abc\"", kRegisteredCommand},
      {"negative", "\"-3\"", kRegisteredCommand},
      {"no digits", "\"\"", kShellOnly},
      {"dword 1: its bytes hold no digit", "dword:00000001", kShellOnly},
      {"longer than 50 bytes, read in full", "\"" + std::string(60, ' ') + "7\"", kRegisteredCommand},
      {"0 after 50 blanks", "\"" + std::string(60, ' ') + "0\"", kShellOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_strBrowserCommand.clear();
    m_shell.m_opened.clear();
    m_shell.m_commandLines.clear();
    // Baseline for the shell-only path, which must not load the class key at all.
    const int classKeyOpens = m_registry.Opens(Root::kClassesRoot, kCommandKey);
    const std::size_t browserRuns = m_browser.Runs().size();
    const std::size_t openerRuns = m_opener.Runs().size();
    WriteRegistry(c.switchValue);

    OpenUrlInBrowser(kUrl, nullptr, kShow);

    if (c.way == kRegisteredCommand) {
      // %1 is replaced inside its quotes, so the browser gets the URL as one argument after --new.
      EXPECT_EQ(m_shell.m_commandLines, std::vector<std::string>{std::string("browser --new \"") + kUrl + "\""});
      EXPECT_TRUE(m_shell.m_opened.empty());
      const Runs runs = m_browser.WaitForRuns(browserRuns + 1);
      ASSERT_EQ(runs.size(), browserRuns + 1);
      EXPECT_EQ(runs.back(), (RecordingProgram::Run{"--new", kUrl}));
    } else {
      EXPECT_TRUE(m_shell.m_commandLines.empty());
      EXPECT_EQ(m_registry.Opens(Root::kClassesRoot, kCommandKey), classKeyOpens) << "class key read";
      EXPECT_EQ(m_shell.m_opened, std::vector<std::string>{kUrl});
      const Runs runs = m_opener.WaitForRuns(openerRuns + 1);
      ASSERT_EQ(runs.size(), openerRuns + 1);
      EXPECT_EQ(runs.back(), RecordingProgram::Run{kUrl});
    }
  }
}

// The switch is loaded on every call, but the class command is kept in g_strBrowserCommand once it
// is found.
TEST_F(OpenUrlTest, TheClassKeyIsReadOnceAndTheSwitchAtEveryCall) {
  WriteRegistry("\"1\"");
  OpenUrlInBrowser(kUrl, nullptr, kShow);
  // A change of the registered browser is not seen once the command is cached.
  WriteRegistry("\"1\"", "xdg-open");
  OpenUrlInBrowser(kUrl, nullptr, kShow);

  EXPECT_EQ(m_registry.Opens(Root::kCurrentUser, kProductKey), 2);
  EXPECT_EQ(m_registry.Opens(Root::kClassesRoot, kCommandKey), 1);
  EXPECT_EQ(m_browser.WaitForRuns(2).size(), 2u);
  EXPECT_TRUE(m_shell.m_opened.empty());
}

// With no command key nothing is cached, so each call loads the key again and falls back to the
// shell's Open.
TEST_F(OpenUrlTest, WithoutACommandTheShellOpensTheUrlAndTheKeyIsReadAgain) {
  WriteRegistry("\"1\"", "");
  OpenUrlInBrowser(kUrl, nullptr, kShow);
  OpenUrlInBrowser(kUrl, nullptr, kShow);

  EXPECT_EQ(m_registry.Opens(Root::kClassesRoot, kCommandKey), 2);
  EXPECT_TRUE(m_shell.m_commandLines.empty());
  EXPECT_EQ(m_opener.WaitForRuns(2), (Runs{{kUrl}, {kUrl}}));
}

// Each command is found but cannot run: its program is not on PATH, a quote is left open, or the
// line exceeds the limit.
TEST_F(OpenUrlTest, ACommandThatCannotRunFallsBackToTheShell) {
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"missing program", "no-such-browser \\\"%1\\\""},
      {"open quote", "browser \\\"%1"},
      {"too long", "browser " + std::string(kBrowserCommandLineLimit, 'x') + " %1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_strBrowserCommand.clear();
    const std::size_t openerRuns = m_opener.Runs().size();
    m_shell.m_opened.clear();
    WriteRegistry("", c.command);

    OpenUrlInBrowser(kUrl, nullptr, kShow);

    EXPECT_FALSE(GetBrowserCommand().empty());
    EXPECT_EQ(m_shell.m_opened, std::vector<std::string>{kUrl});
    EXPECT_EQ(m_opener.WaitForRuns(openerRuns + 1).size(), openerRuns + 1);
  }
  // No case starts the recording browser; the missing-program case names another program.
  EXPECT_TRUE(m_browser.Runs().empty());
}

// With both programs deleted, neither the command nor the shell can run. Open is never reached, a
// null URL has no effect, and DynamicShellExecute returns 0.
TEST_F(OpenUrlTest, WithNoOpenerAndNoBrowserNothingHappens) {
  std::filesystem::remove(m_opener.Path());
  std::filesystem::remove(m_browser.Path());
  for (const std::string command : {"browser \\\"%1\\\"", ""}) {
    g_strBrowserCommand.clear();
    WriteRegistry("", command);
    OpenUrlInBrowser(kUrl, nullptr, kShow);
  }
  OpenUrlInBrowser(nullptr, nullptr, kShow);
  EXPECT_TRUE(m_shell.m_opened.empty()) << "the shell is not called when it cannot be had";
  EXPECT_EQ(DynamicShellExecute(nullptr, "open", kUrl, nullptr, nullptr, kShow), 0);
}

// Only the open verb, or no verb, with no parameters and no directory (empty strings count as
// none) reaches the shell. Other combinations return kNoAssociation without running anything, so
// the opener records exactly two runs.
TEST_F(OpenUrlTest, DynamicShellExecuteOpensWithTheShellOnly) {
  const struct {
    const char* verb;
    const char* parameters;
    const char* directory;
    std::intptr_t expected;
  } cases[] = {
      {"open", nullptr, nullptr, platform::shell_result::kStarted},
      {nullptr, "", "", platform::shell_result::kStarted},
      {"print", nullptr, nullptr, platform::shell_result::kNoAssociation},
      {"open", "--flag", nullptr, platform::shell_result::kNoAssociation},
      {"open", nullptr, "/", platform::shell_result::kNoAssociation},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DynamicShellExecute(nullptr, c.verb, kUrl, c.parameters, c.directory, kShow), c.expected)
        << (c.verb ? c.verb : "(no verb)");
  }
  EXPECT_EQ(m_opener.WaitForRuns(2), (Runs{{kUrl}, {kUrl}}));
}

TEST_F(OpenUrlTest, RegistryTextsAndNumbers) {
  // A .reg hex list of sixty equal bytes with no terminating NUL; the expected text is sixty a's.
  std::string sixtyBytes = "61";
  for (int i = 1; i < 60; ++i) sixtyBytes += ",61";
  m_desktop.WriteRegistry("REGEDIT4\n[HKEY_CURRENT_USER\\K]\n"
                          "\"short\"=\"abc\"\n"
                          "\"fits\"=\"" + std::string(49, 'f') + "\"\n"
                          "\"one more\"=\"" + std::string(50, 'g') + "\"\n"
                          "\"long\"=\"" + std::string(300, 'h') + "\"\n"
                          "\"no nul\"=hex:" + sixtyBytes + "\n"
                          "\"nul inside\"=hex:61,00,62,00\n"
                          "\"empty\"=\"\"\n"
                          "\"n1\"=\" 12abc\"\n\"n2\"=\"-7\"\n\"n3\"=\"+5x\"\n\"n4\"=\"\t\v\f 42\"\n\"n5\"=\"abc\"\n"
                          "\"n6\"=\"99999999999999999999999\"\n\"n7\"=\"-99999999999999999999999\"\n"
                          "\"n8\"=dword:00000031\n\"n9\"=dword:00000001\n\"n10\"=\"- 1\"\n");

  // A present value returns true with its whole text at 49, 50 and 300 bytes. Binary data without
  // a NUL is taken in full, and data with one stops at it. A missing value or key returns false
  // and leaves the output as it was.
  const struct {
    const char* name;
    std::optional<std::string> text;
  } strings[] = {
      {"short", "abc"},
      {"fits", std::string(49, 'f')},
      {"one more", std::string(50, 'g')},
      {"long", std::string(300, 'h')},
      {"no nul", std::string(60, 'a')},
      {"nul inside", "a"},
      {"empty", ""},
      {"missing", std::nullopt},
  };
  for (const auto& c : strings) {
    std::string value = "unchanged";
    EXPECT_EQ(ReadRegistryString(c.name, &value, "K", Root::kCurrentUser), c.text.has_value()) << c.name;
    EXPECT_EQ(value, c.text.value_or("unchanged")) << c.name;
  }
  std::string value = "unchanged";
  EXPECT_FALSE(ReadRegistryString("short", &value, "Missing", Root::kCurrentUser));
  EXPECT_EQ(value, "unchanged");

  // Parsed like strtol: tab, vertical tab and form feed are skipped as blanks, text after the
  // digits is ignored, and "- 1" gives 0. Overflow clamps to LONG_MAX or LONG_MIN. A dword is read
  // through its bytes as text, so dword 1 gives 0. A missing value gives the default, 99.
  const struct {
    const char* name;
    long number;
  } numbers[] = {
      {"n1", 12}, {"n2", -7}, {"n3", 5}, {"n4", 42}, {"n5", 0}, {"n6", LONG_MAX}, {"n7", LONG_MIN},
      {"n8", 1}, {"n9", 0}, {"n10", 0}, {"empty", 0}, {"missing", 99},
  };
  for (const auto& c : numbers) {
    EXPECT_EQ(ReadRegistryNumber(c.name, 99, "K", Root::kCurrentUser), c.number) << c.name;
  }
  EXPECT_EQ(ReadRegistryNumber("n1", 99, "Missing", Root::kCurrentUser), 99);
}

// Only a non-empty command is cached, so an empty default value is loaded again on each call; two
// hex bytes with no NUL are taken as exactly those bytes and cached.
TEST_F(OpenUrlTest, TheCachedCommandIsTheValuesTextAndNeverEmpty) {
  m_desktop.WriteRegistry("REGEDIT4\n[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n@=\"\"\n");
  EXPECT_EQ(GetBrowserCommand(), "");
  EXPECT_EQ(GetBrowserCommand(), "");
  EXPECT_EQ(m_registry.Opens(Root::kClassesRoot, kCommandKey), 2) << "an empty command is not cached";

  m_desktop.WriteRegistry("REGEDIT4\n[HKEY_CLASSES_ROOT\\http\\shell\\open\\command]\n@=hex:62,72\n");
  EXPECT_EQ(GetBrowserCommand(), "br") << "no NUL: the bytes read and no further";
  EXPECT_EQ(g_strBrowserCommand, "br");
}

}  // namespace
