// Run logs on Windows: a new file per run under %LOCALAPPDATA%\Kestrel (or a folder given),
// the newest kept, readable while written, and no log rather than a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/log_file.h"
#include "platform/user_folders.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "tests/platform/win32/folder_entries.h"
#include "tests/support/sandbox.h"

namespace platform {
namespace {

using kestrel::test::FolderEntries;
using kestrel::test::Sandbox;
using win32::Utf8ToWide;

std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

TEST(Win32LogFile, ANewLogInFoldersMadeForIt) {
  Sandbox sandbox;
  const std::string folder = sandbox.File("Local\\Ma\xc5\x82gorzata\\Kestrel");
  const auto log = LogFile::CreateInFolder(folder, 5);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->Path().rfind(folder + "\\", 0), 0u) << log->Path();
  EXPECT_TRUE(std::regex_match(FileName(log->Path()), std::regex(R"(kestrel-\d{8}T\d{6}\.\d{3}Z-\d+\.log)")))
      << log->Path();
  log->Append("first\r\n");
  // Readable while the run still writes it.
  EXPECT_EQ(Sandbox::Read(log->Path()), "first\r\n");
  log->Append("second\r\n");
  EXPECT_EQ(Sandbox::Read(log->Path()), "first\r\nsecond\r\n");
}

TEST(Win32LogFile, OnlyTheNewestRunLogsStay) {
  Sandbox sandbox;
  const std::string folder = sandbox.File("logs");
  ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr));
  // Older runs, by their names; one from a clock set ahead, which sorts after this run's; and
  // files that are not run logs (also one the search pattern's short-name match would take).
  for (const char* name : {"kestrel-20200101T000000.000Z-1.log", "kestrel-20200102T000000.000Z-1.log",
                           "kestrel-29990101T000000.000Z-1.log", "notes.txt", "kestrel.log", "kestrel-1.logs"}) {
    sandbox.Write(std::string("logs\\") + name, "old");
  }
  const auto log = LogFile::CreateInFolder(folder, 2);
  ASSERT_TRUE(log);
  EXPECT_EQ(FolderEntries(folder),
            (std::vector<std::string>{"kestrel-1.logs", FileName(log->Path()), "kestrel-29990101T000000.000Z-1.log",
                                      "kestrel.log", "notes.txt"}));
}

TEST(Win32LogFile, AChosenPathIsEmptiedFirst) {
  Sandbox sandbox;
  const std::string path = sandbox.Write("run.log", "an earlier, longer run\r\n");
  const auto log = LogFile::CreateAt(path);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->Path(), path);
  log->Append("this run\r\n");
  EXPECT_EQ(Sandbox::Read(path), "this run\r\n");
}

TEST(Win32LogFile, NoLogWhereNoneCanBeMade) {
  Sandbox sandbox;
  sandbox.Write("file", "x");
  EXPECT_FALSE(LogFile::CreateInFolder(sandbox.File("file\\Kestrel"), 5));
  EXPECT_FALSE(LogFile::CreateInFolder("", 5));
  EXPECT_FALSE(LogFile::CreateAt(sandbox.File("missing\\run.log")));
  EXPECT_FALSE(LogFile::CreateAt(sandbox.Path()));
  EXPECT_FALSE(LogFile::CreateAt(""));
}

TEST(Win32LogFile, TimestampIsUtc) {
  SYSTEMTIME before{};
  ::GetSystemTime(&before);
  const std::string stamp = UtcTimestamp();
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(stamp, parts, std::regex(R"((\d{4})-(\d\d)-(\d\d) \d\d:\d\d:\d\d UTC)"))) << stamp;
  EXPECT_EQ(std::stoi(parts[1]), before.wYear);
  EXPECT_EQ(std::stoi(parts[2]), before.wMonth);
}

TEST(Win32UserFolders, StateFolderIsKestrelInLocalApplicationData) {
  const char* local = std::getenv("LOCALAPPDATA");
  ASSERT_TRUE(local && *local) << "Windows sets LOCALAPPDATA for every user";
  EXPECT_EQ(StateFolder(), std::string(local) + "\\Kestrel");
}

}  // namespace
}  // namespace platform
