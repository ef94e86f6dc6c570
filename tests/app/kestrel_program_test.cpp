// The built program in the terminal, as a user's shell runs it, against loopback mirrors.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments = {}) {
    return KestrelProgramFixture::Start(KESTREL_BINARY, arguments);
  }
  std::unique_ptr<ChildProcess> StartOnTerminal() {
    return KestrelProgramFixture::Start(KESTREL_BINARY, {}, ChildProcess::Streams::kTerminal);
  }
  // A package that is the shell script `script`, padded to the smallest size taken.
  static std::string ScriptPackage(std::string script) {
    script += "\n#";
    script.resize(999'999, 'x');
    return script + "\n";
  }
};

// The ways a run ends without a package, each after the error box and the reload page.
struct EndingWithoutPackage {
  const char* what;
  bool listComplete;  // with its end marker: the mirror is tried and answers 404
};
constexpr EndingWithoutPackage kEndingsWithoutPackage[] = {
    {"the list has no end marker", false},
    {"every mirror fails", true},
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

// A package the system cannot run itself (a Windows program here) goes to the desktop's opener.
std::string ForeignPackage() { return "MZ" + std::string(1'000'000 - 2, 'x'); }

TEST_F(KestrelProgramTest, PackageTheOpenerAcceptsIsStartedAndStaysWhereTheUserIsTold) {
  ServeList(MirrorLine() + "*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(ForeignPackage()));
  auto kestrel = Start();

  ASSERT_TRUE(kestrel->WaitForOutput("Download complete!")) << kestrel->Output();
  const auto runs = m_opener.Runs();
  ASSERT_EQ(runs.size(), 1U) << "the opener's verdict came before the finished look";
  ASSERT_EQ(runs[0].size(), 1U);
  const std::string handed = runs[0][0];
  EXPECT_EQ(std::filesystem::path(handed).parent_path(), m_sandbox.File("tmp"));
  kestrel->WriteInput("\n");
  EXPECT_EQ(kestrel->WaitForExit(), 0) << kestrel->Output();
  // Closing leaves it to the application the opener gave it to, and says where it is.
  EXPECT_EQ(Sandbox::Read(handed), ForeignPackage());
  EXPECT_NE(kestrel->Output().find("the setup package stays at " + handed), std::string::npos) << kestrel->Output();
}

// A refusal is an attempt that failed: its file goes, the next mirror is tried, and at the end
// the reload page is opened.
TEST_F(KestrelProgramTest, PackageTheOpenerRefusesFailsTheAttempt) {
  const kestrel::test::RecordingProgram refusing(m_sandbox.File("bin"), "xdg-open", 3);
  HttpTestServer second;
  ServeList(MirrorLine() + "1 " + second.Url("/q/") + "\r\n*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(ForeignPackage()));
  second.Serve("/q/Setup_FREE.exe", HttpReply::Ok(ForeignPackage()));
  auto kestrel = Start();

  ASSERT_TRUE(kestrel->WaitForOutput("Error while getting a list of available mirrors.")) << kestrel->Output();
  const auto runs = refusing.WaitForRuns(3);
  ASSERT_EQ(runs.size(), 3U);
  for (const auto& run : {runs[0], runs[1]}) {
    ASSERT_EQ(run.size(), 1U);
    EXPECT_EQ(std::filesystem::path(run[0]).parent_path(), m_sandbox.File("tmp"));
  }
  EXPECT_NE(runs[0], runs[1]);
  EXPECT_EQ(runs[2], std::vector<std::string>{m_server.Url(kReloadPath)});
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_EQ(kestrel->Output().find("Download complete!"), std::string::npos);

  kestrel->Signal(SIGINT);
  const auto status = kestrel->WaitForExit(std::chrono::seconds(10));
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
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

// Nothing is left to do after the fallback: the end of the input closes at once, with status 1,
// and input that stays open is waited for, a line then closing.
TEST_F(KestrelProgramTest, WithoutAPackageTheEndOfInputOrALineCloses) {
  std::size_t opened = 0;  // the reload page, once per run
  for (const auto& ending : kEndingsWithoutPackage) {
    for (const bool inputEnded : {true, false}) {
      SCOPED_TRACE(std::string(ending.what) + (inputEnded ? ", input at its end" : ", a line typed"));
      ServeList(MirrorLine() + (ending.listComplete ? "*EOF*\r\n" : ""));
      auto kestrel = Start();
      if (inputEnded) kestrel->CloseInput();
      ASSERT_EQ(m_opener.WaitForRuns(++opened).size(), opened) << kestrel->Output();
      if (!inputEnded) {
        EXPECT_FALSE(kestrel->WaitForExit(std::chrono::milliseconds(300))) << kestrel->Output();
        kestrel->WriteInput("\n");
      }
      EXPECT_EQ(kestrel->WaitForExit(std::chrono::seconds(10)), 1) << kestrel->Output();
      EXPECT_NE(kestrel->Output().find("Error while getting a list of available mirrors."), std::string::npos);
      EXPECT_TRUE(TemporaryFiles().empty());
    }
  }
}

// On a terminal the user is told how to close: Enter or Ctrl-D.
TEST_F(KestrelProgramTest, WithoutAPackageTheTerminalSaysHowToClose) {
  std::size_t opened = 0;
  for (const char* key : {"\r", "\x04"}) {
    SCOPED_TRACE(key[0] == '\r' ? "Enter" : "Ctrl-D");
    ServeList(MirrorLine());
    auto kestrel = StartOnTerminal();
    ASSERT_TRUE(kestrel->WaitForOutput("Press Enter to continue.")) << kestrel->Output();
    kestrel->WriteInput("\r");  // the error box
    ASSERT_TRUE(kestrel->WaitForOutput("Press Enter or Ctrl-D to close")) << kestrel->Output();
    EXPECT_EQ(m_opener.WaitForRuns(++opened).size(), opened);
    kestrel->WriteInput(key);
    EXPECT_EQ(kestrel->WaitForExit(std::chrono::seconds(10)), 1) << kestrel->Output();
  }
}

// On a terminal the package gets it: it asks and is answered, nothing of Kestrel's comes in
// between, its exit status follows on one line, then Save is offered.
TEST_F(KestrelProgramTest, OnATerminalThePackageRunsInTheForegroundThenSaveIsOffered) {
  // Field 5 of /proc/PID/stat is the process group, field 8 the terminal's foreground group.
  const std::string package = ScriptPackage(
      "#!/bin/sh\n"
      "read -r stat < /proc/$$/stat; set -- $stat\n"
      "[ \"$5\" = \"$8\" ] && echo 'package in the foreground'\n"
      "printf 'Your name? '\n"
      "read -r name\n"
      "echo \"hello $name\"\n"
      "exit 3");
  ServeList(MirrorLine() + "*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(package));
  auto kestrel = StartOnTerminal();

  ASSERT_TRUE(kestrel->WaitForOutput("Your name? ")) << kestrel->Output();
  kestrel->WriteInput("Ada\r");
  ASSERT_TRUE(kestrel->WaitForOutput("Path to save the setup package to")) << kestrel->Output();
  const std::string saved = m_sandbox.File("saved/setup");
  kestrel->WriteInput(saved + "\r");
  ASSERT_TRUE(kestrel->WaitForOutput("File saved!\r\nPress Enter to continue.")) << kestrel->Output();
  kestrel->WriteInput("\r");
  EXPECT_EQ(kestrel->WaitForExit(), 0) << kestrel->Output();

  const std::string& output = kestrel->Output();
  const std::size_t foreground = output.find("package in the foreground\r\n");
  const std::size_t asked = output.find("Your name? ");
  const std::size_t ended = output.find("The setup package ended with exit status 3.\r\n");
  ASSERT_NE(foreground, std::string::npos) << output;
  ASSERT_NE(ended, std::string::npos) << output;
  // Only the echo of the typed line, and the package's answer, between its question and its end.
  EXPECT_EQ(output.substr(asked, ended - asked), "Your name? Ada\r\nhello Ada\r\n") << output;
  EXPECT_LT(ended, output.find("Download complete!", ended)) << output;
  EXPECT_LT(output.find("Download complete!", ended), output.find("Path to save the setup package to")) << output;
  EXPECT_EQ(Sandbox::Read(saved + ".exe"), package);
  EXPECT_TRUE(TemporaryFiles().empty());
}

// While the package has the terminal, Ctrl-C is the package's, and Kestrel's own Cancel
// (SIGTERM) waits until the package has ended.
TEST_F(KestrelProgramTest, WhileThePackageHasTheTerminalCtrlCIsItsAndCancelWaits) {
  ServeList(MirrorLine() + "*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe",
                 HttpReply::Ok(ScriptPackage("#!/bin/sh\nprintf 'Waiting: '\nread -r line\necho \"got $line\"")));
  {
    SCOPED_TRACE("Ctrl-C");
    auto kestrel = StartOnTerminal();
    ASSERT_TRUE(kestrel->WaitForOutput("Waiting: ")) << kestrel->Output();
    kestrel->WriteInput("\x03");
    ASSERT_TRUE(kestrel->WaitForOutput("The setup package was ended by signal 2.")) << kestrel->Output();
    ASSERT_TRUE(kestrel->WaitForOutput("Path to save the setup package to")) << kestrel->Output();
    kestrel->WriteInput("\r");
    EXPECT_EQ(kestrel->WaitForExit(), 0) << kestrel->Output();
    EXPECT_TRUE(TemporaryFiles().empty());
  }
  {
    SCOPED_TRACE("SIGTERM");
    auto kestrel = StartOnTerminal();
    ASSERT_TRUE(kestrel->WaitForOutput("Waiting: ")) << kestrel->Output();
    kestrel->Signal(SIGTERM);
    EXPECT_FALSE(kestrel->WaitForExit(std::chrono::milliseconds(300))) << kestrel->Output();
    kestrel->WriteInput("line\r");
    EXPECT_EQ(kestrel->WaitForExit(), 0) << kestrel->Output();
    const std::string& output = kestrel->Output();
    EXPECT_LT(output.find("got line"), output.find("The setup package ended with exit status 0.")) << output;
    EXPECT_EQ(output.find("Path to save the setup package to"), std::string::npos) << output;
    EXPECT_TRUE(TemporaryFiles().empty());
  }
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

// Unattended runs: the outcome is the exit status and the log.

class KestrelOptionsTest : public KestrelProgramTest {
 protected:
  // The default log folder under the sandbox's home; the run logs in it.
  [[nodiscard]] std::vector<std::string> RunLogs() const {
    std::vector<std::string> logs;
    const std::string folder = m_sandbox.File("home/.local/state/kestrel");
    if (!std::filesystem::exists(folder)) return logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) logs.push_back(entry.path().string());
    return logs;
  }

  std::optional<int> RunToEnd(const std::vector<std::string>& arguments) {
    m_run = Start(arguments);
    return m_run->WaitForExit();
  }

  std::unique_ptr<ChildProcess> m_run;
};

TEST_F(KestrelOptionsTest, SilentRunStartsThePackageAndShowsNothing) {
  ServeList(MirrorLine() + "*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(Package(1'000'000)));
  EXPECT_EQ(RunToEnd({"--silent"}), 0) << m_run->Output();
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(m_marker); }));
  EXPECT_EQ(m_run->Output(), "");
  EXPECT_EQ(RunLogs().size(), 1U);
}

// Nothing shown, nothing opened, and each way of failing has its own status.
TEST_F(KestrelOptionsTest, SilentFailuresEndWithTheirOwnStatus) {
  struct Case {
    const char* name;
    std::string list;
    int status;
  };
  const std::string dead = "1 http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/q/\r\n";
  const Case cases[] = {
      {"list without end marker", MirrorLine(), 3},
      {"list naming no mirror", "*EOF*\r\n", 3},
      {"every mirror fails", dead + MirrorLine() + "*EOF*\r\n", 1},  // the mirror answers 404
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeList(c.list);
    EXPECT_EQ(RunToEnd({"--silent"}), c.status) << m_run->Output();
    EXPECT_EQ(m_run->Output(), "");
    EXPECT_TRUE(m_opener.Runs().empty());
    EXPECT_FALSE(std::filesystem::exists(m_marker));
  }
}

TEST_F(KestrelOptionsTest, SilentRunInterruptedEndsCancelled) {
  ServeList(MirrorLine() + "*EOF*\r\n");
  HttpReply slow = HttpReply::Ok(Package(1'000'000));
  slow.bytesPerSecond = 50'000;
  m_mirror.Serve("/q/Setup_FREE.exe", slow);
  m_run = Start({"--silent"});
  ASSERT_TRUE(Eventually([&] { return m_mirror.Requests().size() >= 2; }));  // the probe, then the download
  m_run->Signal(SIGTERM);
  EXPECT_EQ(m_run->WaitForExit(std::chrono::seconds(10)), 4) << m_run->Output();
  EXPECT_FALSE(std::filesystem::exists(m_marker));
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(KestrelOptionsTest, DownloadOnlySavesWithoutStartingAndReplacesOnlyWithForce) {
  const std::string package = Package(1'000'000);
  ServeList(MirrorLine() + "*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(package));
  const std::string target = m_sandbox.File("saved/package.exe");

  EXPECT_EQ(RunToEnd({"--download-only", "--save-to", target}), 0) << m_run->Output();
  EXPECT_EQ(Sandbox::Read(target), package);
  EXPECT_TRUE(std::filesystem::status(target).permissions() == std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(m_marker));
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_NE(m_run->Output().find("saved to " + target), std::string::npos) << m_run->Output();

  // An existing file stays as it is, and nothing is fetched.
  m_sandbox.Write("saved/package.exe", "older");
  const std::size_t requests = m_server.Requests().size();
  EXPECT_EQ(RunToEnd({"--download-only", "--save-to=" + target}), 2) << m_run->Output();
  EXPECT_EQ(Sandbox::Read(target), "older");
  EXPECT_EQ(m_server.Requests().size(), requests);
  EXPECT_NE(m_run->Output().find("--force"), std::string::npos) << m_run->Output();

  EXPECT_EQ(RunToEnd({"--download-only", "--save-to", target, "--force", "--silent"}), 0) << m_run->Output();
  EXPECT_EQ(Sandbox::Read(target), package);
  EXPECT_EQ(m_run->Output(), "");
  // Nothing partial is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_sandbox.File("saved")),
                          std::filesystem::directory_iterator()),
            1);
}

// Found out before anything is fetched: with --force, a folder at the target as well.
TEST_F(KestrelOptionsTest, DownloadOnlyIntoAMissingFolderEndsNotSavedBeforeAnyRequest) {
  ServeList(MirrorLine() + "*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(Package(1'000'000)));
  std::filesystem::create_directory(m_sandbox.File("folder.exe"));
  const std::string missing = m_sandbox.File("no-such-folder/package.exe");
  EXPECT_EQ(RunToEnd({"--download-only", "--save-to", missing}), 5);
  EXPECT_NE(m_run->Output().find("cannot save to " + missing + ": "), std::string::npos) << m_run->Output();
  ASSERT_EQ(RunLogs().size(), 1U);
  EXPECT_NE(m_run->Output().find("the log of this run is " + RunLogs()[0]), std::string::npos) << m_run->Output();
  EXPECT_NE(Sandbox::Read(RunLogs()[0]).find("cannot save to " + missing), std::string::npos);

  EXPECT_EQ(RunToEnd({"--download-only", "--save-to", m_sandbox.File("folder.exe"), "--force", "--silent"}), 5);
  EXPECT_EQ(m_run->Output(), "");
  EXPECT_TRUE(m_server.Requests().empty());
  EXPECT_TRUE(m_mirror.Requests().empty());
}

// One clear line on standard error, the usage status, and never a request.
TEST_F(KestrelOptionsTest, BadUsageIsRefusedBeforeAnyDownload) {
  ServeList(MirrorLine() + "*EOF*\r\n");
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"stray"},
      {"--ui"},
      {"--ui=desktop"},
      {"--log"},
      {"--silent=yes"},
      {"--download-only"},
      {"--download-only", "--save-to"},
      {"--save-to", "x.exe"},
      {"--force"},
      {"--silent", "--ui=window"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
    EXPECT_EQ(RunToEnd(arguments), 2);
    const std::string& output = m_run->Output();
    EXPECT_TRUE(output.starts_with("Kestrel: ")) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  }
  EXPECT_TRUE(m_server.Requests().empty());
  EXPECT_TRUE(RunLogs().empty());
}

TEST_F(KestrelOptionsTest, HelpAndVersionEndAtOnce) {
  EXPECT_EQ(RunToEnd({"--help"}), 0);
  const std::string logFolder = m_sandbox.File("home/.local/state/kestrel");
  for (const std::string& expected : {std::string("--silent"), std::string("--download-only"),
                                      std::string("--save-to"), std::string("--ui=window|terminal"),
                                      std::string("Exit status"), logFolder}) {
    EXPECT_NE(m_run->Output().find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(RunToEnd({"--version"}), 0);
  EXPECT_EQ(m_run->Output(), std::string("Kestrel ") + KESTREL_VERSION + "\n");
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(KestrelOptionsTest, TerminalRunWithoutPackageNamesItsLog) {
  ServeList(MirrorLine());  // no end marker: the error box, then the reload page
  m_run = Start({"--ui=terminal"});
  ASSERT_TRUE(m_run->WaitForOutput("Error while getting a list of available mirrors.")) << m_run->Output();
  EXPECT_EQ(m_opener.WaitForRuns(1).size(), 1U);
  m_run->Signal(SIGINT);
  EXPECT_EQ(m_run->WaitForExit(std::chrono::seconds(10)), 1);
  ASSERT_EQ(RunLogs().size(), 1U);
  EXPECT_NE(m_run->Output().find("the log of this run is " + RunLogs()[0]), std::string::npos) << m_run->Output();
}

// What support reads: a refused mirror, then a good one, each attempt with its steps.
TEST_F(KestrelOptionsTest, LogTellsEachMirrorAttempt) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/q/";
  // 63 entries of the dead mirror and one of the good one: the dead one is chosen first at any second.
  std::string list;
  for (int i = 0; i < 7; ++i) list += "9 " + dead + "\r\n";
  ServeList(list + MirrorLine() + "*EOF*\r\n");
  m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(Package(1'000'000)));
  const std::string logPath = m_sandbox.File("run.log");
  ASSERT_EQ(RunToEnd({"--download-only", "--save-to", m_sandbox.File("saved/p.exe"), "--log", logPath}), 0)
      << m_run->Output();
  EXPECT_TRUE(RunLogs().empty());  // --log alone is written

  std::ifstream file(logPath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  const auto Find = [&](const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return i;
    }
    ADD_FAILURE() << "no line with " << text << " after line " << from;
    return lines.size();
  };
  const std::size_t version = Find(std::string("Kestrel ") + KESTREL_VERSION);
  EXPECT_EQ(version, 0U);
  Find("server host: 127.0.0.1:" + std::to_string(m_server.Port()));
  Find("server list: " + std::to_string(list.size() + MirrorLine().size() + 7) + " bytes, 64 mirror entries, not signed");
  const std::size_t first = Find("mirror attempt 1: " + dead + "Setup_FREE.exe");
  const std::size_t refused = Find("Connecting to socket address", first);
  Find("probe: ", refused);
  const std::size_t firstEnd = Find("ended: the probe failed", refused);
  Find("mirror attempt 1 took ", firstEnd);
  const std::size_t second = Find("mirror attempt 2: " + m_mirror.Url("/q/Setup_FREE.exe"), firstEnd);
  const std::size_t probe = Find("probe: HTTP 200, Content-Length 1000000", second);
  const std::size_t download = Find("download: HTTP 200, Content-Length 1000000", probe);
  const std::size_t received = Find("received 1000000 bytes in ", download);
  EXPECT_NE(lines[received].find("ms: complete"), std::string::npos) << lines[received];
  Find("ended: package saved to " + m_sandbox.File("saved/p.exe"), received);
  Find("run ended: the setup package was saved", received);
  // Times lead every line; the download's blocks have none of their own.
  for (const std::string& line : lines) EXPECT_TRUE(line.size() > 9 && line[4] == '.' && line[8] == ' ') << line;
  EXPECT_LT(lines.size(), 80U);
}

TEST_F(KestrelOptionsTest, StateFolderKeepsTheNewestRunLogs) {
  ServeList("*EOF*\r\n");
  for (int run = 0; run < 7; ++run) EXPECT_EQ(RunToEnd({"--silent"}), 3);
  EXPECT_EQ(RunLogs().size(), 5U);
}

TEST_F(KestrelOptionsTest, UnwritableLogFolderMeansNoLogAndTheSameRun) {
  ServeList("*EOF*\r\n");
  m_sandbox.Write("home/.local", "a file where the folder would be");
  EXPECT_EQ(RunToEnd({"--silent"}), 3) << m_run->Output();
  EXPECT_EQ(RunToEnd({"--silent", "--log", m_sandbox.File("no-such-folder/run.log")}), 3) << m_run->Output();
  EXPECT_EQ(m_run->Output(), "");
}

}  // namespace
