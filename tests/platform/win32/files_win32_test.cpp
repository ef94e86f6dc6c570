/*
 * Tests the Windows file helpers against real files, mostly inside a Sandbox folder. A temporary
 * name reserved by GetTempFileName stays on disk while a package is written under the same name
 * with .exe, and deleting or abandoning the package removes the reservation as well. The last test
 * starts a copy of this program that runs only the disabled helper test. The child writes
 * marker.started and then waits for the marker file, whose path reaches it through
 * KESTREL_TEST_MARKER, so the parent can try to delete a running program's file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "tests/support/sandbox.h"

namespace platform::files {
namespace {

using kestrel::test::Sandbox;
using win32::Utf8ToWide;

bool Exists(const std::string& path) { return Access(path, access::kExists); }

TEST(Win32Files, TemporaryNameIsReservedAndGoesWithThePackageWrittenUnderIt) {
  const std::string folder = GetTempPath();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  const std::string reservation = GetTempFileName(folder, "QNSxyz");
  ASSERT_FALSE(reservation.empty());
  // After the folder, only the first three characters of the prefix are required, and the name
  // must end in .tmp.
  EXPECT_EQ(reservation.rfind(folder + "QNS", 0), 0u) << reservation;
  EXPECT_TRUE(reservation.ends_with(".tmp")) << reservation;
  EXPECT_TRUE(Exists(reservation));

  // The package takes the reservation's name with .tmp swapped for .exe, so X.tmp gets X.exe
  // beside it.
  const std::string package = AddExtension(RemoveExtension(reservation), ".exe");
  auto file = NewExecutableFile::Create(package);
  ASSERT_TRUE(file);
  EXPECT_FALSE(NewExecutableFile::Create(package)) << "CREATE_NEW must refuse an existing name";
  ASSERT_TRUE(file->Write("MZ package bytes"));
  ASSERT_TRUE(file->Close());
  file.reset();
  EXPECT_EQ(Sandbox::Read(package), "MZ package bytes");
  EXPECT_TRUE(Exists(reservation));

  EXPECT_TRUE(DeleteFile(package));
  EXPECT_FALSE(Exists(package));
  EXPECT_FALSE(Exists(reservation)) << "the reservation goes with the package";
}

TEST(Win32Files, UnfinishedPackageIsRemovedWithItsReservation) {
  const std::string reservation = GetTempFileName(GetTempPath(), "QNS");
  ASSERT_FALSE(reservation.empty());
  const std::string package = AddExtension(RemoveExtension(reservation), ".exe");
  {
    auto file = NewExecutableFile::Create(package);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("half a package"));
  }
  EXPECT_FALSE(Exists(package));
  EXPECT_FALSE(Exists(reservation));
}

TEST(Win32Files, ReadOnlyAttributeRefusesWritingAndDeletingUntilCleared) {
  Sandbox sandbox;
  // Mode 0444 gives the file the read-only attribute, which refuses write access and deletion.
  const std::string path = sandbox.Write("locked.exe", "x", 0444);
  EXPECT_TRUE(Access(path, access::kRead));
  EXPECT_FALSE(Access(path, access::kWrite));
  EXPECT_FALSE(Access(path, access::kReadWrite));
  const auto status = GetStatus(path);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->attribute & attribute::kReadOnly);
  EXPECT_FALSE(DeleteFile(path));

  // Setting kNormal clears read-only. Once the file is deleted, the path has no status and no
  // access.
  ASSERT_TRUE(SetStatus(path, FileStatus{attribute::kNormal}));
  EXPECT_TRUE(Access(path, access::kReadWrite));
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(GetStatus(path));
  EXPECT_FALSE(Access(path, access::kExists));
}

TEST(Win32Files, MoveReplacesTheTargetOrReportsWhyNot) {
  Sandbox sandbox;
  const std::string from = sandbox.Write("from.exe", "new content");
  const std::string to = sandbox.Write("to.exe", "old content");
  std::string error;
  ASSERT_TRUE(MoveFile(from, to, error)) << error;
  EXPECT_EQ(Sandbox::Read(to), "new content");
  EXPECT_FALSE(Exists(from));

  // A failed move fills error and leaves the earlier target untouched.
  EXPECT_FALSE(MoveFile(sandbox.File("missing.exe"), to, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Sandbox::Read(to), "new content");
}

TEST(Win32Files, SameFileByAnyNameButNotAnother) {
  Sandbox sandbox;
  const std::string a = sandbox.Write("a.exe", "a");
  const std::string b = sandbox.Write("b.exe", "b");
  // The same path spelled with backslashes in place of slashes must name the same file; another
  // file or a missing one does not.
  std::string other = a;
  for (char& c : other) {
    if (c == '/') c = '\\';
  }
  EXPECT_TRUE(IsSameFile(a, other));
  EXPECT_FALSE(IsSameFile(a, b));
  EXPECT_FALSE(IsSameFile(a, sandbox.File("missing")));
}

// Polls for a file that another process writes; true once it exists.
bool AwaitFile(const std::string& path) {
  // 600 polls 50 ms apart give up after about 30 seconds.
  for (int i = 0; i < 600; ++i) {
    if (Access(path, access::kExists)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Started by RunningProgramsFileRefusesDeletion from a copy of this test program: says it runs,
// then runs until its marker file appears.
TEST(Win32FilesHelper, DISABLED_WaitForMarker) {
  const char* marker = std::getenv("KESTREL_TEST_MARKER");
  ASSERT_TRUE(marker);
  { std::ofstream started(std::filesystem::path(Utf8ToWide(std::string(marker) + ".started"))); }
  AwaitFile(marker);
}

TEST(Win32Files, RunningProgramsFileRefusesDeletion) {
  Sandbox sandbox;
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::string copy = sandbox.File("QNS1.exe");
  // The copy in the sandbox is the program that gets started, so the test never tries to delete
  // its own executable. TRUE makes CopyFileW refuse an existing copy.
  ASSERT_TRUE(::CopyFileW(self, Utf8ToWide(copy).c_str(), TRUE));
  const std::string marker = sandbox.File("marker");
  // It is set before CreateProcessW, so the child, started with a null environment, inherits the
  // marker path.
  ASSERT_EQ(::_putenv_s("KESTREL_TEST_MARKER", marker.c_str()), 0);

  std::wstring line = L"\"" + Utf8ToWide(copy) +
                      L"\" --gtest_also_run_disabled_tests --gtest_filter=Win32FilesHelper.DISABLED_WaitForMarker";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  ::CloseHandle(process.hThread);
  // The .started file shows the child is running from the copy before deletion is tried.
  ASSERT_TRUE(AwaitFile(marker + ".started"));

  EXPECT_FALSE(DeleteFile(copy)) << "a running program's file must stay";
  EXPECT_TRUE(Access(copy, access::kExists));

  // Writing the marker lets the child's wait end; only after the process exits can the copy be
  // deleted.
  sandbox.Write("marker", "");
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 30'000), WAIT_OBJECT_0);
  ::CloseHandle(process.hProcess);
  EXPECT_TRUE(DeleteFile(copy));
}

}  // namespace
}  // namespace platform::files
