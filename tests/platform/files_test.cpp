#include "platform/files.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace {

namespace files = platform::files;

TEST(FilesTest, ReadOnlyAttributeIsTheOwnerWriteBit) {
  kestrel::test::Sandbox sandbox;
  const std::string writable = sandbox.Write("w", "x", 0644);
  const std::string readOnly = sandbox.Write("r", "x", 0444);
  const std::string missing = sandbox.File("missing");

  EXPECT_TRUE(files::Access(writable, files::access::kReadWrite));
  EXPECT_FALSE(files::Access(readOnly, files::access::kReadWrite));  // also for root
  EXPECT_TRUE(files::Access(readOnly, files::access::kExists));
  EXPECT_FALSE(files::Access(missing, files::access::kExists));

  EXPECT_EQ(files::GetStatus(writable)->attribute, files::attribute::kNormal);
  EXPECT_EQ(files::GetStatus(readOnly)->attribute, files::attribute::kReadOnly);
  EXPECT_FALSE(files::GetStatus(missing));

  ASSERT_TRUE(files::SetStatus(readOnly, {files::attribute::kNormal}));
  EXPECT_TRUE(files::Access(readOnly, files::access::kReadWrite));
  EXPECT_FALSE(files::SetStatus(missing, {}));
}

TEST(FilesTest, DeleteRemovesAFileAndFailsOnAMissingOne) {
  kestrel::test::Sandbox sandbox;
  const std::string path = sandbox.Write("f", "x");
  EXPECT_TRUE(files::DeleteFile(path));
  EXPECT_FALSE(files::Access(path, files::access::kExists));
  EXPECT_FALSE(files::DeleteFile(path));
}

}  // namespace
