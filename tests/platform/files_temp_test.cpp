/*
 * Tests the path-text helpers and the temporary-file namer. GetTempFileName reserves an empty
 * "QNS<hex>.tmp" file whose number comes from the clock. PackageOf swaps that reservation's
 * extension for ".exe", and NewExecutableFile writes the package there. The tests check that names
 * in use are skipped, that links are never followed, and that deleting, moving or abandoning a
 * package also removes its reservation.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/fake_clock.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sandbox.h"

namespace {

namespace files = platform::files;
using kestrel::test::Sandbox;

// As a link, too: a link's target is not looked at.
bool Exists(const std::string& path) {
  // The error_code overload turns a missing path into "not found" instead of an exception, and
  // symlink_status reports a dangling link as existing.
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  // Sorting makes the comparison independent of the order in which the directory lists its
  // entries.
  std::sort(names.begin(), names.end());
  return names;
}

// Only a dot after the last separator starts an extension, so "/tmp.d/name" has none, and "a.b.c"
// loses only ".c". AddExtension leaves a name that already has an extension unchanged, and only a
// name without one gets ".exe".
TEST(PathTextTest, ExtensionsAreTheFileNamesOwn) {
  const struct {
    const char* path;
    const char* removed;
    const char* exeAdded;
  } cases[] = {
      {"/tmp/QNS1A2B.tmp", "/tmp/QNS1A2B", "/tmp/QNS1A2B.tmp"},
      {"/tmp/QNS1A2B", "/tmp/QNS1A2B", "/tmp/QNS1A2B.exe"},
      {"/tmp/a.b.c", "/tmp/a.b", "/tmp/a.b.c"},
      {"/tmp.d/name", "/tmp.d/name", "/tmp.d/name.exe"},
      {"name", "name", "name.exe"},
      {"", "", ".exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::RemoveExtension(c.path), c.removed) << c.path;
    EXPECT_EQ(files::AddExtension(c.path, ".exe"), c.exeAdded) << c.path;
  }
}

// "\\" separates folders where the platform says so (Windows): there a user name with a dot
// must not take the ".exe" away from a package name that has no extension of its own.
TEST(PathTextTest, BackslashSeparatesFoldersWhereThePlatformSaysSo) {
#ifdef _WIN32
  constexpr bool kBackslashSeparates = true;
#else
  constexpr bool kBackslashSeparates = false;
#endif
  struct Expected {
    const char* removed;
    const char* exeAdded;
  };
  const struct {
    const char* path;
    Expected posix;
    Expected win32;
  } cases[] = {
      {R"(C:\Users\j.doe\Temp\QNS1A2B)",
       {R"(C:\Users\j)", R"(C:\Users\j.doe\Temp\QNS1A2B)"},
       {R"(C:\Users\j.doe\Temp\QNS1A2B)", R"(C:\Users\j.doe\Temp\QNS1A2B.exe)"}},
      {R"(C:\Users\j.doe\Temp\QNS1A2B.tmp)",
       {R"(C:\Users\j.doe\Temp\QNS1A2B)", R"(C:\Users\j.doe\Temp\QNS1A2B.tmp)"},
       {R"(C:\Users\j.doe\Temp\QNS1A2B)", R"(C:\Users\j.doe\Temp\QNS1A2B.tmp)"}},
      {R"(C:/Users/j.doe\QNS1A2B)",
       {"C:/Users/j", R"(C:/Users/j.doe\QNS1A2B)"},
       {R"(C:/Users/j.doe\QNS1A2B)", R"(C:/Users/j.doe\QNS1A2B.exe)"}},
      {R"(tmp.d\name)", {"tmp", R"(tmp.d\name)"}, {R"(tmp.d\name)", R"(tmp.d\name.exe)"}},
  };
  for (const auto& c : cases) {
    // Where the backslash is an ordinary character, the whole string is one file name. The dot
    // inside the folder part then counts, so "C:\Users\j.doe\Temp\QNS1A2B" loses everything after
    // "j".
    const Expected& expected = kBackslashSeparates ? c.win32 : c.posix;
    EXPECT_EQ(files::RemoveExtension(c.path), expected.removed) << c.path;
    EXPECT_EQ(files::AddExtension(c.path, ".exe"), expected.exeAdded) << c.path;
  }
}

class TempFilesTest : public testing::Test {
 protected:
  // The name the namer tries first at the fake clock's time.
  std::string FirstName(unsigned offset = 0) const {
    // The number is always in the range 1..0xFFFF. Example: 70000 ms gives 70000 % 0x10000 = 4464,
    // then 4464 % 0xFFFF + 1 = 4465, which is "QNS1171.tmp". Each offset is the next candidate the
    // namer tries after a name in use.
    const auto number = static_cast<unsigned>((m_clock.SteadyMilliseconds() % 0x10000 + offset) % 0xFFFF + 1);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", number);
    return m_directory + "QNS" + digits + ".tmp";
  }
  // A reservation's package is the same name with ".exe" in place of ".tmp".
  static std::string PackageOf(const std::string& reservation) {
    return files::AddExtension(files::RemoveExtension(reservation), ".exe");
  }
  // A finished package under the namer's newest name.
  std::string WritePackage(const std::string& content) const {
    // The ".tmp" reservation stays on disk beside the ".exe" package, so each call adds two
    // entries.
    std::string package = PackageOf(files::GetTempFileName(m_directory, "QNSetup"));
    const auto file = files::NewExecutableFile::Create(package);
    EXPECT_TRUE(file && file->Write(content) && file->Close());
    return package;
  }

  mutable kestrel::test::FakeClock m_clock;
  Sandbox m_sandbox;
  // This member must stay declared after m_sandbox, because members are initialised in declaration
  // order and it reads m_sandbox.Path().
  std::string m_directory = m_sandbox.Path() + "/";
};

TEST_F(TempFilesTest, NamesAreReservedExclusivelyAndNamesInUseAreSkipped) {
  const std::string first = files::GetTempFileName(m_directory, "QNSetup");
  EXPECT_EQ(first, FirstName());
  ASSERT_TRUE(Exists(first));
  // A reservation is an empty file that holds the name against later calls.
  EXPECT_EQ(std::filesystem::file_size(first), 0U);

  // Same time: the first name is in use, and a link (even a dangling one) is never followed.
  const std::string outside = m_sandbox.File("outside");
  // The link takes the offset-1 name, and the offset-0 name is already reserved, so the clock
  // being unchanged forces the namer on to offset 2.
  std::filesystem::create_symlink(outside, FirstName(1));
  EXPECT_EQ(files::GetTempFileName(m_directory, "QNSetup"), FirstName(2));
  // "outside" was never created, which shows that the namer did not open through the dangling
  // link.
  EXPECT_FALSE(Exists(outside));

  // A folder without a separator at its end; a folder that does not exist gives nothing.
  EXPECT_EQ(files::GetTempFileName(m_sandbox.Path(), "QNSetup"), FirstName(3));
  // The folder is taken as given and not created, so a missing folder yields the empty string.
  EXPECT_EQ(files::GetTempFileName(m_sandbox.File("missing") + "/", "QNSetup"), "");
}

TEST_F(TempFilesTest, PackageIsWrittenWhole) {
  std::string content = "#!/bin/sh\nexit 0\n";
  // The length-taking constructor keeps the embedded NUL, which a plain literal would end at, so
  // the write is checked with binary bytes.
  content += std::string("\0\xff\x01", 3);
  EXPECT_EQ(Sandbox::Read(WritePackage(content)), content);
}

TEST_F(TempFilesTest, AnExistingNameFailsWithoutTouchingItAndFreesTheReservation) {
  const std::string outside = m_sandbox.Write("outside", "not ours");
  for (const bool asLink : {false, true}) {
    m_clock.Advance(1);  // the freed reservation would otherwise name the same file again
    const std::string reservation = files::GetTempFileName(m_directory, "QNSetup");
    const std::string package = PackageOf(reservation);
    if (asLink) {
      std::filesystem::create_symlink(outside, package);
    } else {
      // Stripping the directory prefix gives the sandbox-relative name that Write expects.
      m_sandbox.Write(package.substr(m_directory.size()), "someone's file");
    }
    // Create refuses a package name that is already taken, whether by a file or by a link. It
    // removes its reservation and writes nothing through the link.
    EXPECT_FALSE(files::NewExecutableFile::Create(package)) << asLink;
    EXPECT_FALSE(Exists(reservation)) << asLink;
    EXPECT_TRUE(Exists(package)) << asLink;
  }
  EXPECT_EQ(Sandbox::Read(outside), "not ours");
}

TEST_F(TempFilesTest, UnfinishedPackagesAreRemovedWithTheirReservation) {
  {
    const std::string reservation = files::GetTempFileName(m_directory, "QNSetup");
    auto file = files::NewExecutableFile::Create(PackageOf(reservation));
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("partial"));
    // Dropping the object without Close counts as unfinished, so the package and its reservation
    // are both removed.
    file.reset();  // never closed
  }
  {
    // Writing past the limit fails as a full disk does, after part of the data went out.
    const std::string reservation = files::GetTempFileName(m_directory, "QNSetup");
    auto file = files::NewExecutableFile::Create(PackageOf(reservation));
    ASSERT_TRUE(file);
    const kestrel::test::FileSizeLimit limit(4096);
    // With a 4096-byte limit, the 10000-byte write fails after part of it reached the disk. The
    // later Write and Close then fail too.
    EXPECT_FALSE(file->Write(std::string(10000, 'x')));
    EXPECT_FALSE(file->Write("more"));
    EXPECT_FALSE(file->Close());
    // The partial package stays on disk until the object is destroyed; the reset on the next line
    // removes it.
    EXPECT_TRUE(Exists(PackageOf(reservation)));
    file.reset();
  }
  // Both blocks removed their package and their reservation, so the sandbox folder is empty.
  EXPECT_EQ(Entries(m_directory), std::vector<std::string>{});
}

TEST_F(TempFilesTest, DeletingOrMovingAPackageAwayFreesItsReservation) {
  const std::string deleted = WritePackage("one");
  const std::string moved = WritePackage("two");
  const std::string other = m_sandbox.Write("other.exe", "not a package");
  // Five entries: two ".tmp" reservations, their two ".exe" packages, and "other.exe".
  ASSERT_EQ(Entries(m_directory).size(), 5u);

  ASSERT_TRUE(files::DeleteFile(deleted));
  std::string reason;
  ASSERT_TRUE(files::MoveFile(moved, m_sandbox.File("saved.exe"), reason)) << reason;
  ASSERT_TRUE(files::DeleteFile(other));
  // Deleting one package and moving the other also removed both reservations, and "other.exe" was
  // deleted directly, so only the moved file remains.
  EXPECT_EQ(Entries(m_directory), std::vector<std::string>{"saved.exe"});
}

}  // namespace
