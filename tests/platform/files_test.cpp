/*
 * Tests DeleteFile, MoveFile and IsSameFile on a sandbox folder: success, the failures that follow
 * a missing source or target folder, and recognising one file under two spellings.
 */
#include "platform/files.h"

#include <gtest/gtest.h>


#include "tests/support/sandbox.h"

namespace {

namespace files = platform::files;

TEST(FilesTest, DeleteRemovesAFileAndFailsOnAMissingOne) {
  kestrel::test::Sandbox sandbox;
  const std::string path = sandbox.Write("f", "x");
  EXPECT_TRUE(files::DeleteFile(path));
  EXPECT_FALSE(files::Access(path, files::access::kExists));
  // A second delete of the same path fails because the file is gone.
  EXPECT_FALSE(files::DeleteFile(path));
}

}  // namespace

namespace {

TEST(FilesMoveTest, MovesReplacingTheTargetAndReportsFailures) {
  kestrel::test::Sandbox sandbox;
  const std::string from = sandbox.Write("package", "new content", 0700);
  const std::string to = sandbox.Write("target", "old");
  std::string reason;
  // An existing target is replaced, and the source name no longer exists afterwards.
  ASSERT_TRUE(files::MoveFile(from, to, reason)) << reason;
  EXPECT_FALSE(files::Access(from, files::access::kExists));
  EXPECT_EQ(kestrel::test::Sandbox::Read(to), "new content");

  EXPECT_FALSE(files::MoveFile(sandbox.File("gone"), sandbox.File("x"), reason));
  EXPECT_FALSE(reason.empty());
  // A move into a folder that does not exist fails and leaves the source file and its content
  // where they were.
  EXPECT_FALSE(files::MoveFile(to, sandbox.File("no-such-dir/x"), reason));
  EXPECT_EQ(kestrel::test::Sandbox::Read(to), "new content");
}

TEST(FilesMoveTest, SameFileByAnyName) {
  kestrel::test::Sandbox sandbox;
  const std::string path = sandbox.Write("a", "x");
  // The "/./" spelling names the same file. A different file with equal content does not count as
  // the same, and neither does a missing path.
  EXPECT_TRUE(files::IsSameFile(path, sandbox.Path() + "/./a"));
  EXPECT_FALSE(files::IsSameFile(path, sandbox.Write("b", "x")));
  EXPECT_FALSE(files::IsSameFile(path, sandbox.File("missing")));
}

}  // namespace
