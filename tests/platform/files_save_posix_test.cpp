// SaveProgramFile: the whole file at the target or the target as it was, and nothing beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sandbox.h"

namespace {

namespace files = platform::files;
using kestrel::test::Sandbox;

// Counts every entry in the folder, so a stray temporary file left beside the target raises the
// count above what the test expects.
std::size_t Entries(const std::string& folder) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// A new target is created as mode 0700 (owner_all) holding exactly the data, and it is the only
// entry in the sandbox.
TEST(SaveProgramFileTest, ANewFileIsTheOwnersAndExecutable) {
  Sandbox sandbox;
  const std::string path = sandbox.File("p.exe");
  std::string error;
  ASSERT_TRUE(files::SaveProgramFile(path, "package", false, error)) << error;
  EXPECT_EQ(Sandbox::Read(path), "package");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(Entries(sandbox.Path()), 1U);
}

// With the replace flag false, an existing target makes the save fail with a message and leaves
// "older" untouched; with the flag true, the same call replaces it.
TEST(SaveProgramFileTest, AnExistingFileIsReplacedOnlyWhenAsked) {
  Sandbox sandbox;
  const std::string path = sandbox.Write("p.exe", "older");
  std::string error;
  EXPECT_FALSE(files::SaveProgramFile(path, "package", false, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Sandbox::Read(path), "older");
  EXPECT_EQ(Entries(sandbox.Path()), 1U);

  // The error string from the failed call is reused here; the ASSERT only looks at it when this
  // call fails.
  ASSERT_TRUE(files::SaveProgramFile(path, "package", true, error)) << error;
  EXPECT_EQ(Sandbox::Read(path), "package");
  EXPECT_EQ(Entries(sandbox.Path()), 1U);
}

TEST(SaveProgramFileTest, AFailedWriteLeavesTheTargetAsItWasAndNothingBeside) {
  Sandbox sandbox;
  const std::string path = sandbox.Write("p.exe", "older");
  std::string error;
  {
    // A 4-byte size limit makes the write of the 30-byte package fail part way, as a full disk
    // would; the limit ends with this scope, before the checks below.
    const kestrel::test::FileSizeLimit fullDisk(4);
    EXPECT_FALSE(files::SaveProgramFile(path, "a package longer than the disk", true, error));
  }
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Sandbox::Read(path), "older");
  // A failed write removes whatever it had begun writing, so "p.exe" is still the only entry.
  EXPECT_EQ(Entries(sandbox.Path()), 1U);

  // A parent folder that does not exist makes the save fail and fill in the error.
  EXPECT_FALSE(files::SaveProgramFile(sandbox.File("missing/p.exe"), "package", true, error));
  EXPECT_FALSE(error.empty());
}

// Found out before the download: a missing folder, a folder as the target, a file where the
// folder should be; a usable place is left as it was, with nothing beside it.
TEST(SaveProgramFileTest, TargetsThatCannotBeSavedToAreFoundOutBeforehand) {
  Sandbox sandbox;
  const std::string file = sandbox.Write("file", "not a folder");
  std::filesystem::create_directory(sandbox.File("folder.exe"));
  // The three refusals: a missing parent folder, a target that is itself a folder, and a regular
  // file standing where the parent folder should be.
  for (const std::string& refused : {sandbox.File("missing/p.exe"), sandbox.File("folder.exe"), file + "/p.exe"}) {
    SCOPED_TRACE(refused);
    std::string error;
    EXPECT_FALSE(files::CanSaveProgramFile(refused, error));
    EXPECT_FALSE(error.empty());
  }
  // The check passes for a target that does not exist yet and for one that already exists, and it
  // neither creates the file nor removes it.
  for (const bool exists : {false, true}) {
    const std::string usable = sandbox.File("p.exe");
    if (exists) sandbox.Write("p.exe", "older");
    std::string error;
    EXPECT_TRUE(files::CanSaveProgramFile(usable, error)) << error;
    EXPECT_EQ(std::filesystem::exists(usable), exists);
  }
  // Only the fixtures are left: "file", "folder.exe" and the "p.exe" written in the second pass.
  EXPECT_EQ(Entries(sandbox.Path()), 3U);  // file, folder.exe, p.exe
}

}  // namespace
