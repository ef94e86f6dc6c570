#include "common/force_delete.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/sandbox.h"

namespace {

TEST(ForceDeleteFileTest, DeletesWritableAndReadOnlyFilesAndFailsQuietlyOnMissingOnes) {
  kestrel::test::Sandbox sandbox;
  struct Case {
    const char* name;
    bool create;
    unsigned mode;
    bool deleted;
  };
  const Case cases[] = {{"plain", true, 0644, true}, {"read-only", true, 0444, true}, {"missing", false, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.create ? sandbox.Write(c.name, "data", c.mode) : sandbox.File(c.name);
    EXPECT_EQ(ForceDeleteFile(path), c.deleted);
    EXPECT_FALSE(platform::files::Access(path, platform::files::access::kExists));
  }
}

TEST(ForceDeleteFileTest, MakeFileWritableClearsReadOnlyAndLeavesMissingFilesAlone) {
  kestrel::test::Sandbox sandbox;
  const std::string path = sandbox.Write("ro", "data", 0444);
  MakeFileWritable(path);
  EXPECT_TRUE(platform::files::Access(path, platform::files::access::kReadWrite));
  MakeFileWritable(sandbox.File("missing"));
  EXPECT_FALSE(platform::files::Access(sandbox.File("missing"), platform::files::access::kExists));
}

}  // namespace
