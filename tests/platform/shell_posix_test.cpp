/*
 * Tests TheShell's Open and WinExec on a POSIX desktop: URLs, documents and folders go to
 * xdg-open, executables are started directly as detached, reaped processes, and each failure maps
 * to its shell_result code. PATH holds only a sandbox bin folder, so the opener and programs are
 * scripts written by the tests, mostly RecordingPrograms that log their arguments. Several tests
 * also check that files::DeleteFile refuses to remove a running program's file, or one an opener
 * accepted, using FIFOs to hold scripts until the test releases them.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/recording_program.h"
#include "tests/support/sandbox.h"

namespace {

using kestrel::test::Eventually;
using kestrel::test::RecordingProgram;
using kestrel::test::Sandbox;
using kestrel::test::ScopedEnv;
namespace result = platform::shell_result;

constexpr int kShow = 5;

// PATH holds only the test's own folder, so no program of the machine takes part.
class ShellTest : public testing::Test {
 protected:
  ShellTest() { std::filesystem::create_directory(m_bin); }

  // Programs are sh scripts; the default mode 0755 makes them executable, and 0644 gives the
  // non-executable ones the failure cases need.
  std::string Script(const std::string& name, const std::string& body, unsigned mode = 0755) const {
    return m_sandbox.Write(name, "#!/bin/sh\n" + body, mode);
  }

  // Declared in this order so m_bin is taken from the built sandbox and PATH is set from m_bin,
  // then restored first when the test ends.
  Sandbox m_sandbox;
  std::string m_bin = m_sandbox.File("bin");
  ScopedEnv m_path{"PATH", m_bin.c_str()};
};

TEST_F(ShellTest, UrlsDocumentsAndFoldersGoToTheDesktopOpener) {
  const RecordingProgram opener(m_bin, "xdg-open");
  const std::string document = m_sandbox.Write("notes.txt", "plain text");
  // The URL's space, & and $HOME must reach the opener as one unchanged argument, with no shell
  // expansion.
  const std::vector<std::string> targets = {"http://127.0.0.1:8/reload page.html?a=1&b=$HOME", document,
                                            m_sandbox.Path()};
  // True here because xdg-open is on PATH.
  ASSERT_TRUE(platform::TheShell().HasOpener());
  for (const std::string& target : targets) {
    EXPECT_EQ(platform::TheShell().Open(target, kShow), result::kStarted) << target;
  }
  const auto runs = opener.WaitForRuns(targets.size());
  ASSERT_EQ(runs.size(), targets.size());
  // Each start runs on its own, so the order of the records is not given.
  for (const std::string& target : targets) {
    EXPECT_NE(std::find(runs.begin(), runs.end(), RecordingProgram::Run{target}), runs.end()) << target;
  }
}

// A file counts as started only when the opener accepts it; a file it accepted is the
// application's to read from then on, so it is never deleted (the opener has ended by the
// time Open returns); a refused one is nobody's and may go.
TEST_F(ShellTest, TheOpenersExitStatusDecidesAndAnAcceptedFileIsKept) {
  const struct {
    int exitStatus;
    std::intptr_t expected;
    bool kept;
  } cases[] = {
      {0, result::kStarted, true},
      {3, result::kNoAssociation, false},
      {4, result::kNoAssociation, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitStatus);
    const RecordingProgram opener(m_bin, "opener " + std::to_string(c.exitStatus), c.exitStatus);
    // create_symlink fails on an existing name, so the previous round's link goes first.
    std::filesystem::remove(m_bin + "/xdg-open");
    std::filesystem::create_symlink(opener.Path(), m_bin + "/xdg-open");
    // The status in the name gives each round a fresh file, and the hard link below shows that
    // deletion is refused for the file, not for one name of it.
    const std::string package = m_sandbox.Write("QNS" + std::to_string(c.exitStatus) + ".exe", "MZ not for this system");
    const std::string otherName = package + " by another name";
    std::filesystem::create_hard_link(package, otherName);

    EXPECT_EQ(platform::TheShell().Open(package, kShow), c.expected);
    // Recorded before Open returned, so Open waited for the opener to end.
    EXPECT_EQ(opener.Runs(), std::vector<RecordingProgram::Run>{{package}}) << "waited for";
    // DeleteFile succeeds exactly when the file is not kept: status 0 keeps it, 3 and 4 both give
    // kNoAssociation and let it go.
    EXPECT_NE(platform::files::DeleteFile(otherName), c.kept);
    EXPECT_NE(platform::files::DeleteFile(package), c.kept);
    EXPECT_EQ(std::filesystem::exists(package), c.kept);
  }
}

// Without a desktop to hand the file to, xdg-open runs the application itself and ends with
// it: an opener still at work when the wait ends has taken the file.
TEST_F(ShellTest, AnOpenerStillRunningAfterTheWaitHasTakenTheFile) {
  const std::string fifo = m_sandbox.File("release");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string ended = m_sandbox.File("ended");
  // The opener blocks on the FIFO until released, then writes its argument to ended.
  Script("bin/xdg-open", "read -r line < " + fifo + "\necho \"$1\" > " + ended + "\n");
  const std::string package = m_sandbox.Write("QNS6F.exe", "MZ not for this system");

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::TheShell().Open(package, kShow), result::kStarted);
  // Open waited at least 4 seconds before taking the still-running opener as having accepted the
  // file.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "gave up too soon";
  // The opener is still running, so the file it took is kept.
  EXPECT_FALSE(platform::files::DeleteFile(package));

  const int release = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(release, 0);
  ASSERT_EQ(::write(release, "go\n", 3), 3);
  EXPECT_TRUE(Eventually([&] { return Sandbox::Read(ended) == package + "\n"; }));
  ::close(release);
  // Even after the opener has ended, a file it accepted stays.
  EXPECT_FALSE(platform::files::DeleteFile(package)) << "the application may still read it";
  EXPECT_TRUE(std::filesystem::exists(package));
}

TEST_F(ShellTest, NativeExecutablesAreStartedDirectly) {
  const RecordingProgram opener(m_bin, "xdg-open");
  const RecordingProgram package(m_sandbox.Path(), "QNS1A.exe");
  EXPECT_EQ(platform::TheShell().Open(package.Path(), kShow), result::kStarted);
  // A script named .exe is run directly, with no arguments, and never passed to the opener.
  EXPECT_EQ(package.WaitForRuns(1), std::vector<RecordingProgram::Run>{{}});

  // An ELF program, with no opener to fall back on.
  std::filesystem::remove(opener.Path());
  const std::string elf = m_sandbox.File("QNS2B.exe");
  std::filesystem::copy_file("/bin/true", elf);
  // With xdg-open removed, an ELF program still starts, and the opener saw nothing.
  EXPECT_EQ(platform::TheShell().Open(elf, kShow), result::kStarted);
  EXPECT_TRUE(opener.Runs().empty());
}

TEST_F(ShellTest, StartedProgramsAreDetachedAndReaped) {
  // Opened without O_CLOEXEC, so a started program inherits it unless the shell closes it.
  const int ours = ::open(m_sandbox.Write("held", "x").c_str(), O_RDONLY);  // inheritable
  ASSERT_GT(ours, 2);
  const std::string record = m_sandbox.File("record");
  // The script records its pid and session id (the first and sixth fields of /proc/$$/stat),
  // whether descriptor ours is still open and whether its input is /dev/null; the trailing "."
  // marks a finished record, so a half-written one is never read.
  const std::string program = Script("probe.exe",
                                     "read -r pid comm state ppid group session rest < /proc/$$/stat\n"
                                     "fd=closed; [ -e /proc/$$/fd/" + std::to_string(ours) + " ] && fd=inherited\n"
                                     "input=other; [ /proc/$$/fd/0 -ef /dev/null ] && input=null\n"
                                     "echo \"$pid $session $fd $input .\" > " + record + "\n");
  EXPECT_EQ(platform::TheShell().Open(program, kShow), result::kStarted);
  ASSERT_TRUE(Eventually([&] { return Sandbox::Read(record).ends_with(".\n"); }));
  ::close(ours);

  std::istringstream fields(Sandbox::Read(record));
  long pid = 0, session = 0;
  std::string fd, input;
  fields >> pid >> session >> fd >> input;
  EXPECT_NE(pid, ::getpid());
  // A session id equal to the pid shows the program called for a session of its own.
  EXPECT_EQ(session, pid) << "leads a session of its own";
  EXPECT_EQ(fd, "closed");
  EXPECT_EQ(input, "null");
  // A zombie keeps its /proc entry until it is reaped.
  const std::string entry = "/proc/" + std::to_string(pid);
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(entry); })) << "not reaped";
}

TEST_F(ShellTest, TheFileOfARunningProgramIsKeptUntilItEnds) {
  const std::string fifo = m_sandbox.File("release");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The program blocks on the FIFO, so it is still running while the deletions below are tried.
  const std::string package = Script("QNS3C.exe", "read -r line < " + fifo + "\n");
  const std::string otherName = m_sandbox.File("hard link");
  const std::string symlink = m_sandbox.File("symbolic link");
  std::filesystem::create_hard_link(package, otherName);
  std::filesystem::create_symlink(package, symlink);

  ASSERT_EQ(platform::TheShell().Open(package, kShow), result::kStarted);
  EXPECT_FALSE(platform::files::DeleteFile(package));
  EXPECT_FALSE(platform::files::DeleteFile(otherName)) << "the same file by another name";
  // The symbolic link is a different file from the program, so only it may be deleted.
  EXPECT_TRUE(platform::files::DeleteFile(symlink)) << "a link is not the program";
  EXPECT_TRUE(std::filesystem::exists(package));

  // Opening for reading and writing never blocks; the line waits in the pipe for the reader.
  const int release = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(release, 0);
  ASSERT_EQ(::write(release, "go\n", 3), 3);
  // Once the script has read its line and ended, DeleteFile succeeds; Eventually retries until the
  // exit is seen.
  EXPECT_TRUE(Eventually([&] { return platform::files::DeleteFile(package); }));
  ::close(release);
  EXPECT_FALSE(std::filesystem::exists(package));
  // With the program ended, its other name is free to go.
  EXPECT_TRUE(platform::files::DeleteFile(otherName));
}

TEST_F(ShellTest, FailuresKeepTheirCodes) {
  const std::string document = m_sandbox.Write("notes.txt", "plain text");
  const std::string notExecutable = Script("QNS4D.exe", "exit 0\n", 0644);
  const std::string notExecutableOnPath = m_sandbox.Write("bin/browser", "#!/bin/sh\n", 0644);
  // No xdg-open on PATH here, so URLs and documents get kNoAssociation.
  ASSERT_FALSE(platform::TheShell().HasOpener());

  const struct {
    std::string target;
    std::intptr_t expected;
  } opens[] = {
      {"", result::kFileNotFound},
      {m_sandbox.File("missing.exe"), result::kFileNotFound},
      {m_sandbox.File("missing/QNS5E.exe"), result::kPathNotFound},
      {"http://127.0.0.1:8/", result::kNoAssociation},
      {document, result::kNoAssociation},
      {notExecutable, result::kAccessDenied},
  };
  // A missing file in an existing folder is kFileNotFound, in a missing folder kPathNotFound; a
  // file without execute permission is kAccessDenied.
  for (const auto& open : opens) {
    EXPECT_EQ(platform::TheShell().Open(open.target, kShow), open.expected) << open.target;
  }

  const struct {
    std::string commandLine;
    std::uint32_t expected;
  } runs[] = {
      {"", result::kFileNotFound},
      {"   ", result::kFileNotFound},
      {"no-such-browser http://127.0.0.1:8/", result::kFileNotFound},
      {"browser http://127.0.0.1:8/", result::kFileNotFound},  // on PATH, not executable
      {m_sandbox.File("missing/browser"), result::kFileNotFound},
      {notExecutable + " x", result::kAccessDenied},
      {"'browser http://127.0.0.1:8/", result::kBadFormat},
  };
  // A blank line and an unknown program are kFileNotFound, as is a program found on PATH but not
  // executable, while an explicit non-executable path is kAccessDenied; an unclosed quote is
  // kBadFormat.
  for (const auto& run : runs) {
    EXPECT_EQ(platform::TheShell().WinExec(run.commandLine, kShow), run.expected) << run.commandLine;
  }
}

TEST_F(ShellTest, WinExecSplitsTheLineAndFindsTheProgram) {
  const RecordingProgram onPath(m_bin, "browser");
  std::filesystem::create_directory(m_sandbox.File("my programs"));
  const RecordingProgram byPath(m_sandbox.File("my programs"), "browser");

  // Double quotes group, single quotes group and keep inner double quotes, a backslash keeps a
  // space, "" is an empty argument, and ?, & and $HOME pass unchanged.
  EXPECT_EQ(platform::TheShell().WinExec(R"(browser "a b" 'c "d"' e\ f "" http://127.0.0.1:8/?q=1&r=$HOME)", kShow),
            result::kStarted);
  const RecordingProgram::Run expected = {"a b", "c \"d\"", "e f", "", "http://127.0.0.1:8/?q=1&r=$HOME"};
  EXPECT_EQ(onPath.WaitForRuns(1), std::vector<RecordingProgram::Run>{expected});

  // A quoted full path picks the program outside PATH; the two spaces after it only separate
  // arguments.
  EXPECT_EQ(platform::TheShell().WinExec("\"" + byPath.Path() + "\"  x", kShow), result::kStarted);
  EXPECT_EQ(byPath.WaitForRuns(1), std::vector<RecordingProgram::Run>{{"x"}});
}

}  // namespace
