// What the POSIX files back end promises beyond the contract: the read-only attribute is the
// owner write bit, the temporary folder comes from TMPDIR, the package's folder is one where
// programs may run, a move across file systems keeps the mode.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

namespace files = platform::files;
using kestrel::test::ScopedEnv;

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

TEST(TempPathTest, ComesFromTmpdirElseTmpAndEndsInASeparator) {
  const struct {
    const char* tmpdir;
    const char* expected;
  } cases[] = {
      {"/var/tmp/kestrel", "/var/tmp/kestrel/"},
      {"/var/tmp/kestrel/", "/var/tmp/kestrel/"},
      {"", "/tmp/"},
      {nullptr, "/tmp/"},
  };
  for (const auto& c : cases) {
    const ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(files::GetTempPath(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

// Folders that cannot be written stand in for folders that may not run programs (a real noexec
// mount is in the program's tests): each is passed over the same way.
TEST(ProgramTempPathTest, TakesTheTemporaryFolderElseTheUsersOwnCacheFolder) {
  const struct {
    const char* what;
    const char* tmpdir;       // under the sandbox
    const char* cacheHome;    // under the sandbox; nullptr: unset, and no home either
    const char* expected;     // under the sandbox; "" for none
    std::vector<const char*> refused;
  } cases[] = {
      {"the temporary folder runs programs", "tmp", "cache", "tmp/", {}},
      {"no temporary folder", "missing", "cache", "cache/kestrel/", {"missing/"}},
      {"a cache folder that exists too openly", "missing", "open-cache", "open-cache/kestrel/", {"missing/"}},
      {"no cache folder can be made", "missing", "file", "", {"missing/", "file/kestrel/"}},
      {"no home to keep one in", "missing", nullptr, "", {"missing/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const kestrel::test::Sandbox sandbox;
    std::filesystem::create_directory(sandbox.File("tmp"));
    std::filesystem::create_directories(sandbox.File("open-cache/kestrel"));
    ::chmod(sandbox.File("open-cache/kestrel").c_str(), 0777);
    (void)sandbox.Write("file", "not a folder");
    const ScopedEnv tmpdir("TMPDIR", sandbox.File(c.tmpdir).c_str());
    const ScopedEnv cache("XDG_CACHE_HOME", c.cacheHome ? sandbox.File(c.cacheHome).c_str() : nullptr);
    const ScopedEnv home("HOME", c.cacheHome ? sandbox.Path().c_str() : nullptr);

    std::vector<std::string> refused{"left from before"};
    const std::string folder = files::GetProgramTempPath(refused);

    EXPECT_EQ(folder, *c.expected ? sandbox.File(c.expected) : "");
    std::vector<std::string> expectedRefused;
    for (const char* name : c.refused) expectedRefused.push_back(sandbox.File(name));
    EXPECT_EQ(refused, expectedRefused);
    if (!folder.empty()) {
      EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the check's script is removed again";
    }
    if (folder.ends_with("/kestrel/")) {
      struct stat info {};
      ASSERT_EQ(::stat(folder.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0700U) << "for the user alone";
    } else {
      EXPECT_FALSE(std::filesystem::exists(sandbox.File("cache/kestrel"))) << "made only when needed";
    }
  }
}

TEST(FilesMoveTest, MovesAcrossFileSystemsKeepingContentAndMode) {
  kestrel::test::Sandbox sandbox;
  // /dev/shm is a tmpfs on Linux; the sandbox lives under the temporary directory.
  const std::string from = "/dev/shm/kestrel-move-test-" + std::to_string(::getpid());
  {
    FILE* out = std::fopen(from.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string body(300000, 'p');
    std::fwrite(body.data(), 1, body.size(), out);
    std::fclose(out);
    ::chmod(from.c_str(), 0700);
  }
  const std::string to = sandbox.File("saved.exe");
  struct stat shm {};
  struct stat box {};
  ASSERT_EQ(::stat(from.c_str(), &shm), 0);
  ASSERT_EQ(::stat(sandbox.Path().c_str(), &box), 0);
  if (shm.st_dev == box.st_dev) {
    ::unlink(from.c_str());
    GTEST_SKIP() << "no second file system here";
  }
  std::string reason;
  ASSERT_TRUE(files::MoveFile(from, to, reason)) << reason;
  EXPECT_FALSE(files::Access(from, files::access::kExists));
  EXPECT_EQ(kestrel::test::Sandbox::Read(to), std::string(300000, 'p'));
  struct stat info {};
  ASSERT_EQ(::stat(to.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
}

TEST(NewExecutableFilePosixTest, PackageIsForTheOwnerAloneToReadWriteAndRun) {
  const kestrel::test::Sandbox sandbox;
  const std::string package = sandbox.File("package.exe");
  const auto file = files::NewExecutableFile::Create(package);
  ASSERT_TRUE(file && file->Write("#!/bin/sh\nexit 0\n") && file->Close());
  struct stat info {};
  ASSERT_EQ(::stat(package.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700U);
}

}  // namespace
