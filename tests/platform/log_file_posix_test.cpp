// Run logs: a new file per run, the newest kept, and no log rather than a failure.
#include "platform/log_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/sandbox.h"

namespace {

using kestrel::test::Sandbox;

// Lists a folder's bare file names, sorted, so one expected vector can be compared with the whole
// folder whatever order directory_iterator yields.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LogFileTest, ANewLogInAFolderMadeForIt) {
  Sandbox sandbox;
  const std::string folder = sandbox.File("state/kestrel");
  const auto log = platform::LogFile::CreateInFolder(folder, 5);
  ASSERT_TRUE(log);
  // The folder did not exist before the call, so CreateInFolder made it, and with owner_all alone
  // (0700): no group or other bits.
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
  log->Append("first\n");
  log->Append("second\n");
  // Appended text reaches the file in order, with nothing added between or around it.
  EXPECT_EQ(Sandbox::Read(log->Path()), "first\nsecond\n");
  EXPECT_EQ(std::filesystem::path(log->Path()).parent_path(), folder);
}

TEST(LogFileTest, OnlyTheNewestRunLogsStay) {
  Sandbox sandbox;
  const std::string folder = sandbox.File("logs");
  std::filesystem::create_directory(folder);
  // Older runs, by their names; one from a clock set ahead, which sorts after this run's; and
  // files that are not run logs, which stay.
  for (const char* name : {"kestrel-20200101T000000.000Z-1.log", "kestrel-20200102T000000.000Z-1.log",
                           "kestrel-29990101T000000.000Z-1.log", "notes.txt", "kestrel.log"}) {
    sandbox.Write(std::string("logs/") + name, "old");
  }
  // With a keep count of 2 the new log counts as one of the two: of the three older run logs only
  // the one whose name sorts after this run's stays, both 2020 logs go, and kestrel.log and
  // notes.txt are untouched.
  const auto log = platform::LogFile::CreateInFolder(folder, 2);
  ASSERT_TRUE(log);
  const std::string current = std::filesystem::path(log->Path()).filename();
  EXPECT_EQ(Names(folder),
            (std::vector<std::string>{current, "kestrel-29990101T000000.000Z-1.log", "kestrel.log", "notes.txt"}));
}

TEST(LogFileTest, AChosenPathIsEmptiedFirst) {
  Sandbox sandbox;
  // The path already holds text, so the check below shows that CreateAt truncates rather than
  // appends.
  const std::string path = sandbox.Write("run.log", "an earlier run\n");
  const auto log = platform::LogFile::CreateAt(path);
  ASSERT_TRUE(log);
  log->Append("this run\n");
  EXPECT_EQ(Sandbox::Read(path), "this run\n");
}

TEST(LogFileTest, NoLogWhereNoneCanBeMade) {
  Sandbox sandbox;
  sandbox.Write("file", "x");
  // Each call yields an empty result rather than a failure: a folder under a regular file, an
  // empty folder path, a file in a missing folder (CreateAt makes no folders), and an empty file
  // path.
  EXPECT_FALSE(platform::LogFile::CreateInFolder(sandbox.File("file/kestrel"), 5));
  EXPECT_FALSE(platform::LogFile::CreateInFolder("", 5));
  EXPECT_FALSE(platform::LogFile::CreateAt(sandbox.File("missing/run.log")));
  EXPECT_FALSE(platform::LogFile::CreateAt(""));
}

}  // namespace
