// The built program where the temporary folder may not run programs: real noexec mounts in a
// mount namespace of the program's own (skipped where none can be had).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/program_fixture.h"

namespace {

using kestrel::test::ChildProcess;
using kestrel::test::Eventually;
using kestrel::test::HttpReply;
using kestrel::test::Sandbox;

// Runs the built binary with tmpfs mounts placed over chosen sandbox folders.
class KestrelProgramFolderTest : public kestrel::test::KestrelProgramFixture {
 protected:
  void SetUp() override {
    // The fixture gives a reason when no tmpfs can be mounted, and every test here is then skipped
    // with that reason.
    if (const auto reason = TmpfsUnavailable()) GTEST_SKIP() << *reason;
  }

  // Each folder becomes a tmpfs mounted noexec with mode 0700, so the program can write files
  // there but cannot execute them.
  std::unique_ptr<ChildProcess> StartWithNoexec(const std::vector<std::string>& folders,
                                                const std::vector<std::string>& arguments = {}) {
    std::vector<Tmpfs> mounts;
    mounts.reserve(folders.size());
    for (const std::string& folder : folders) mounts.push_back({folder, "noexec,mode=0700"});
    return StartWithTmpfs(mounts, KESTREL_BINARY, arguments);
  }

  // A package that writes where it was started from into the marker file.
  [[nodiscard]] std::string PackageTellingItsPath() const {
    // The script writes its own $0 into the marker file. The trailing '#' opens a shell comment,
    // so the padding is never run.
    std::string script = "#!/bin/sh\necho \"$0\" > '" + m_marker + "'\nexit 0\n#";
    // After the 999,999 characters, the added newline brings the package to exactly 1,000,000
    // bytes.
    script.resize(1'000'000 - 1, 'x');
    return script + "\n";
  }

  // Only a GET whose target ends with the package's name counts as a request for it.
  [[nodiscard]] bool PackageWasRequested() const {
    for (const auto& request : m_mirror.Requests()) {
      if (request.method == "GET" && request.target.ends_with("Setup_FREE.exe")) return true;
    }
    return false;
  }
};

// Only tmp is noexec here, so the run has to fall back to the cache folder in the sandbox.
TEST_F(KestrelProgramFolderTest, NoexecTemporaryFolderFallsBackToTheUsersCacheFolder) {
  ServeList(MirrorLine() + "*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(PackageTellingItsPath()));
  auto kestrel = StartWithNoexec({m_sandbox.File("tmp")});

  ASSERT_TRUE(kestrel->WaitForOutput("Download complete!")) << kestrel->Output();
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(m_marker); })) << kestrel->Output();
  // $0 shows where the package was started from, and it must lie under cache/kestrel/QNS.
  EXPECT_TRUE(Sandbox::Read(m_marker).starts_with(m_sandbox.File("cache/kestrel/QNS"))) << Sandbox::Read(m_marker);
  // The cache folder must be owner-only, which is mode 0700.
  EXPECT_EQ(std::filesystem::status(m_sandbox.File("cache/kestrel")).permissions(),
            std::filesystem::perms::owner_all);
  kestrel->CloseInput();
  EXPECT_EQ(kestrel->WaitForExit(), 0) << kestrel->Output();
  EXPECT_TRUE(PackageWasRequested());
}

// Both tmp and the cache folder are noexec here, so no folder can run the package.
TEST_F(KestrelProgramFolderTest, NoFolderThatRunsProgramsMeansNoDownloadAndAClearMessage) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
  } runs[] = {
      {"in the terminal", {}},
      {"unattended", {"--silent"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    ServeList(MirrorLine() + "*EOF*\r\n");
    m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(PackageTellingItsPath()));
    std::filesystem::create_directories(m_sandbox.File("cache/kestrel"));
    // Both folders are mounted, and the same expectations are checked in a terminal run and in a
    // silent one.
    auto kestrel = StartWithNoexec({m_sandbox.File("tmp"), m_sandbox.File("cache/kestrel")}, run.arguments);

    // With no arguments the run is in the terminal, so the message that names both folders is
    // expected.
    if (run.arguments.empty()) {
      const std::string message = "The setup package cannot be started from " + m_sandbox.File("tmp") +
                                  "/ nor from " + m_sandbox.File("cache/kestrel") + "/: programs may not run there.";
      ASSERT_TRUE(kestrel->WaitForOutput(message)) << kestrel->Output();
      EXPECT_NE(kestrel->Output().find("Nothing was downloaded."), std::string::npos);
      kestrel->CloseInput();  // nothing more to do: the end of input closes
      // The terminal run ends with status 1 once its input closes.
      EXPECT_EQ(kestrel->WaitForExit(), 1) << kestrel->Output();
    } else {
      // The silent run shows nothing and ends by itself with status 6.
      EXPECT_EQ(kestrel->WaitForExit(), 6) << kestrel->Output();
    }
    // These checks show that the folder check comes before any request to the mirror or the
    // server, and that no reload page is opened.
    EXPECT_FALSE(PackageWasRequested());
    EXPECT_TRUE(m_mirror.Requests().empty()) << "not even probed";
    EXPECT_TRUE(m_server.Requests().empty()) << "not even the list";
    EXPECT_TRUE(m_opener.Runs().empty()) << "no reload page: another server would not help";
  }
}

}  // namespace
