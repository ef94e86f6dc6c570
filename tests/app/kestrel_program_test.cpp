// The built program in the terminal, as a user's shell runs it, against loopback mirrors.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "tests/app/program_fixture.h"

namespace {

using kestrel::test::ChildProcess;
using kestrel::test::Eventually;
using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;
using kestrel::test::kReloadPath;
using kestrel::test::Sandbox;

class KestrelProgramTest : public kestrel::test::KestrelProgramFixture {
 protected:
  std::unique_ptr<ChildProcess> Start() { return KestrelProgramFixture::Start(KESTREL_BINARY); }
};

TEST_F(KestrelProgramTest, DownloadsStartsAndSavesThePackageGivenOnStandardInput) {
  const std::string package = Package(1'000'000);
  ServeList(MirrorLine() + "*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(package));
  auto kestrel = Start();

  ASSERT_TRUE(kestrel->WaitForOutput("Download complete!")) << kestrel->Output();
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(m_marker); }));
  const std::string saved = m_sandbox.File("saved/Quillon_Setup_FREE.exe");
  kestrel->WriteInput(saved + "\n");
  EXPECT_EQ(kestrel->WaitForExit(), 0) << kestrel->Output();
  // The finished look keeps its text: the connection was closed before it was shown.
  const std::string& output = kestrel->Output();
  EXPECT_EQ(output.find("onnection", output.find("Download complete!")), std::string::npos) << output;
  EXPECT_EQ(Sandbox::Read(saved), package);
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_TRUE(m_opener.Runs().empty());
}

TEST_F(KestrelProgramTest, UnusableListShowsTheErrorAndOpensTheReloadPage) {
  ServeList(MirrorLine());  // no end marker
  auto kestrel = Start();
  ASSERT_TRUE(kestrel->WaitForOutput("Error while getting a list of available mirrors.")) << kestrel->Output();
  const auto runs = m_opener.WaitForRuns(1);
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0], std::vector<std::string>{m_server.Url(kReloadPath)});
  EXPECT_NE(kestrel->Output().find(m_server.Url(kReloadPath)), std::string::npos);
  EXPECT_TRUE(m_mirror.Requests().empty());

  kestrel->Signal(SIGINT);  // the window stays until the user closes it
  const auto status = kestrel->WaitForExit(std::chrono::seconds(10));
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(KestrelProgramTest, InterruptMidDownloadCancelsWithinTheBound) {
  ServeList(MirrorLine() + "*EOF*\r\n");
  HttpReply slow = HttpReply::Ok(Package(1'000'000));
  slow.bytesPerSecond = 50'000;  // twenty seconds
  m_mirror.Serve("/q/Setup_FREE.exe", slow);
  auto kestrel = Start();
  ASSERT_TRUE(kestrel->WaitForOutput("Read ")) << kestrel->Output();

  const auto start = std::chrono::steady_clock::now();
  kestrel->Signal(SIGINT);
  const auto status = kestrel->WaitForExit(std::chrono::seconds(10));
  ASSERT_TRUE(status) << kestrel->Output();
  EXPECT_NE(*status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
  EXPECT_FALSE(std::filesystem::exists(m_marker));
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_TRUE(m_opener.Runs().empty());
}

// A stalled server costs Cancel no more than flowing data does: the dialog's half-second pause
// and little else, not its whole bounded wait for the worker.
TEST_F(KestrelProgramTest, InterruptWhileTheMirrorStallsEndsAsPromptlyAsWhileDataFlows) {
  const struct {
    const char* what;
    bool holdBeforeHeaders;
    std::optional<std::size_t> holdAfter;
  } cases[] = {
      {"the probe is never answered", true, std::nullopt},
      {"the package's body stalls", false, 400'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpTestServer mirror;
    ServeList("1 " + mirror.Url("/q/") + "\r\n*EOF*\r\n");
    HttpReply stalled = HttpReply::Ok(Package(1'000'000));
    stalled.holdBeforeHeaders = c.holdBeforeHeaders;
    stalled.holdAfter = c.holdAfter;
    mirror.Serve("/q/Setup_FREE.exe", stalled);
    auto kestrel = Start();
    ASSERT_TRUE(Eventually([&] { return mirror.Holding(); })) << kestrel->Output();

    const auto start = std::chrono::steady_clock::now();
    kestrel->Signal(SIGINT);
    const auto status = kestrel->WaitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(status) << kestrel->Output();
    EXPECT_NE(*status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_TRUE(m_opener.Runs().empty());
  }
}

}  // namespace
