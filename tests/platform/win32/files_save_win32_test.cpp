// SaveProgramFile on Windows: the whole file at the target or the target as it was, and
// nothing beside it, also where Windows itself refuses (a folder, a file in use).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "tests/platform/win32/folder_entries.h"
#include "tests/support/sandbox.h"

namespace platform::files {
namespace {

using kestrel::test::FolderEntries;
using kestrel::test::Sandbox;
using win32::Utf8ToWide;

TEST(Win32SaveProgramFile, NewFilesWholeUnderAnyName) {
  Sandbox sandbox;
  // Names in UTF-8 reach the system whole (W functions), whatever its ANSI code page.
  for (const std::string name : {"p.exe", "Pakiet \xc5\xbc\xc3\xb3\xc5\x82w.exe",
                                 "Gr\xc3\xbc\xc3\x9f"
                                 "e.exe"}) {
    SCOPED_TRACE(name);
    const std::string path = sandbox.File(name);
    std::string error;
    // replace is false because none of these names exists yet; any failure prints the error text.
    ASSERT_TRUE(SaveProgramFile(path, "MZ package", false, error)) << error;
    EXPECT_EQ(Sandbox::Read(path), "MZ package");
  }
  EXPECT_EQ(FolderEntries(sandbox.Path()).size(), 3u) << "no partial file stays beside the targets";
}

TEST(Win32SaveProgramFile, AnExistingFileIsReplacedOnlyWhenAsked) {
  Sandbox sandbox;
  const std::string path = sandbox.Write("p.exe", "older");
  std::string error;
  // Without replace, an existing target is refused with a message, its content stays older, and
  // nothing else appears in the folder.
  EXPECT_FALSE(SaveProgramFile(path, "package", false, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Sandbox::Read(path), "older");
  EXPECT_EQ(FolderEntries(sandbox.Path()), std::vector<std::string>{"p.exe"});

  // The same call with replace true overwrites the content, still leaving p.exe as the only entry.
  ASSERT_TRUE(SaveProgramFile(path, "package", true, error)) << error;
  EXPECT_EQ(Sandbox::Read(path), "package");
  EXPECT_EQ(FolderEntries(sandbox.Path()), std::vector<std::string>{"p.exe"});
}

TEST(Win32SaveProgramFile, RefusedTargetsStayAsTheyWereWithNothingBeside) {
  Sandbox sandbox;
  const std::string folder = sandbox.File("folder.exe");
  ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr));
  const std::string running = sandbox.Write("running.exe", "running program");
  // A running program's file is open without write or delete sharing.
  const HANDLE inUse = ::CreateFileW(Utf8ToWide(running).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(inUse, INVALID_HANDLE_VALUE);

  // Each case pairs a target with the replace flag it is tried with: the folder with and without
  // replace, the open program with replace, and a file under a folder that does not exist.
  struct Case {
    std::string path;
    bool replace;
  };
  for (const Case& refused :
       {Case{folder, true}, Case{folder, false}, Case{running, true}, Case{sandbox.File("missing\\p.exe"), true}}) {
    SCOPED_TRACE(refused.path);
    std::string error;
    EXPECT_FALSE(SaveProgramFile(refused.path, "package", refused.replace, error));
    EXPECT_FALSE(error.empty());
  }
  ::CloseHandle(inUse);
  // The program file held open without write or delete sharing keeps its content after a save that
  // asked to replace it.
  EXPECT_EQ(Sandbox::Read(running), "running program");
  auto entries = FolderEntries(sandbox.Path());
  EXPECT_EQ(entries, (std::vector<std::string>{"folder.exe", "running.exe"}));
  // A refused save aimed at the folder also left nothing inside it.
  EXPECT_TRUE(FolderEntries(folder).empty());
}

TEST(Win32SaveProgramFile, TargetsThatCannotBeSavedToAreFoundOutBeforehand) {
  Sandbox sandbox;
  const std::string folder = sandbox.File("folder.exe");
  ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr));
  for (const std::string& refused : {folder, sandbox.File("missing\\p.exe")}) {
    SCOPED_TRACE(refused);
    std::string error;
    // CanSaveProgramFile refuses the same folder target and missing-parent target, each with a
    // message.
    EXPECT_FALSE(CanSaveProgramFile(refused, error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // An allowed target is only checked, not created: afterwards the folder still lists folder.exe
  // alone.
  EXPECT_TRUE(CanSaveProgramFile(sandbox.File("p.exe"), error)) << error;
  EXPECT_EQ(FolderEntries(sandbox.Path()), std::vector<std::string>{"folder.exe"});
}

}  // namespace
}  // namespace platform::files
