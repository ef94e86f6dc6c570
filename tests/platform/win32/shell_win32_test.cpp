/*
 * Runs real commands through TheShell(). WinExec must start a program and return before it
 * finishes, and its failures must come back as values of 31 or less; Open's failures must come
 * back as 32 or less.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/shell.h"
#include "tests/support/sandbox.h"

namespace platform {
namespace {

using kestrel::test::Sandbox;

// Polls for up to 400 × 50 ms = 20 s, because the started command writes its file on its own
// schedule.
bool AwaitFile(const std::string& path) {
  for (int i = 0; i < 400; ++i) {
    if (files::Access(path, files::access::kExists)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(Win32Shell, WinExecStartsTheCommandLineAndReturnsAtOnce) {
  Sandbox sandbox;
  const std::string marker = sandbox.File("started.txt");
  const std::uint32_t result = TheShell().WinExec("cmd.exe /c echo started>\"" + marker + "\"", 0);
  // A value above 31 means the command line was started.
  EXPECT_GT(result, 31u);
  EXPECT_TRUE(AwaitFile(marker));
}

TEST(Win32Shell, FailuresStayInTheirErrorRanges) {
  Sandbox sandbox;
  EXPECT_EQ(TheShell().WinExec("kestrel-no-such-program.exe --flag", 0), shell_result::kFileNotFound);
  EXPECT_LE(TheShell().WinExec("", 0), 31u);
  EXPECT_LE(TheShell().Open(sandbox.File("missing.exe"), 1), 32);
}

TEST(Win32Shell, ShellIsFoundAtRunTime) { EXPECT_TRUE(TheShell().HasOpener()); }

}  // namespace
}  // namespace platform
