// Which front end the program's options choose where a display can be opened: --ui wins over
// KESTREL_UI, and a silent run opens no window at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_program.h"
#include "tests/support/sandbox.h"
#include "tests/support/xvfb.h"

namespace {

using kestrel::test::ChildProcess;
using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;
using kestrel::test::RecordingProgram;
using kestrel::test::Sandbox;

// The terminal front end prints this caption. The window test checks that it is absent, to show
// that no terminal front end ran.
const char kCaption[] = "Quillon setup (download phase) (FREEWARE)";
// The window front end writes this to standard error, naming its log, while its error box is up.
const char kLogNamed[] = "the log of this run is ";

// Each test runs the real binary with its own X server, home, temp and runtime folders, and a
// local HTTP server that answers the mirror-list request.
class KestrelUiOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kestrel::test::Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    m_xvfb = std::make_unique<kestrel::test::Xvfb>();
    ASSERT_FALSE(m_xvfb->Display().empty());
    for (const char* folder : {"bin", "home", "tmp", "runtime"}) std::filesystem::create_directory(m_sandbox.File(folder));
    // XDG_RUNTIME_DIR must be owned by the user with mode 0700, which owner_all alone gives.
    std::filesystem::permissions(m_sandbox.File("runtime"), std::filesystem::perms::owner_all);
    // A recording xdg-open in the sandbox's bin folder comes first on PATH, so any attempt to open
    // a browser is recorded instead of reaching the desktop.
    m_opener = std::make_unique<RecordingProgram>(m_sandbox.File("bin"), "xdg-open");
    // A list without its end marker: the fallback, whose error box each front end shows its way.
    m_server.Serve("/misc/live_update/Kestrel/SetupServers.txt", HttpReply::Ok("1 http://127.0.0.1:1/q/\r\n"));
  }

  // KESTREL_UI is added only when kestrelUi is non-null, so nullptr runs without it.
  // KESTREL_SERVER_HOST points the program at the local server's port.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments, const char* kestrelUi) {
    std::map<std::string, std::string> environment{
        {"PATH", m_sandbox.File("bin") + ":/usr/bin:/bin"},
        {"HOME", m_sandbox.File("home")},
        {"TMPDIR", m_sandbox.File("tmp")},
        {"XDG_RUNTIME_DIR", m_sandbox.File("runtime")},
        {"LANG", "C"},
        {"DISPLAY", m_xvfb->Display()},
        {"GDK_BACKEND", "x11"},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
        {"KESTREL_SERVER_HOST", "127.0.0.1:" + std::to_string(m_server.Port())},
    };
    if (kestrelUi) environment["KESTREL_UI"] = kestrelUi;
    return std::make_unique<ChildProcess>(KESTREL_BINARY, arguments, environment);
  }

  Sandbox m_sandbox;
  std::unique_ptr<kestrel::test::Xvfb> m_xvfb;
  std::unique_ptr<RecordingProgram> m_opener;
  HttpTestServer m_server;
};

TEST_F(KestrelUiOptionTest, TerminalAskedForDespiteADisplay) {
  auto kestrel = Start({"--ui=terminal"}, nullptr);
  ASSERT_TRUE(kestrel->WaitForOutput("Error while getting a list of available mirrors.")) << kestrel->Output();
  EXPECT_NE(kestrel->Output().find(kCaption), std::string::npos) << kestrel->Output();
  // The run is ended with SIGINT after the mirror error has appeared; the expected exit status is
  // 1.
  kestrel->Signal(SIGINT);
  EXPECT_EQ(kestrel->WaitForExit(std::chrono::seconds(10)), 1);
}

TEST_F(KestrelUiOptionTest, WindowAskedForOverridesTheEnvironment) {
  // KESTREL_UI asks for "tty", but --ui=window must win: the log line appears while the terminal
  // texts stay absent.
  auto kestrel = Start({"--ui=window"}, "tty");
  // The window's fallback names the log on standard error while its error box is up.
  ASSERT_TRUE(kestrel->WaitForOutput(kLogNamed)) << kestrel->Output();
  EXPECT_EQ(kestrel->Output().find(kCaption), std::string::npos) << kestrel->Output();
  EXPECT_EQ(kestrel->Output().find("Error while getting"), std::string::npos) << kestrel->Output();
}

TEST_F(KestrelUiOptionTest, SilentRunOpensNoWindowAndNoBrowser) {
  auto kestrel = Start({"--silent"}, nullptr);
  // A silent run must exit with status 3, write nothing to the captured output, and never run
  // xdg-open.
  EXPECT_EQ(kestrel->WaitForExit(), 3) << kestrel->Output();
  EXPECT_EQ(kestrel->Output(), "");
  EXPECT_TRUE(m_opener->Runs().empty());
}

}  // namespace
