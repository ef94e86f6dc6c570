#include "setup/setup_worker.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/builtin_urls.h"
#include "common/abort_hooks.h"
#include "common/dialog_contract.h"
#include "common/shared_state.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/threads.h"
#include "platform/window/headless/window_headless.h"
#include "tests/support/fake_clock.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_program.h"
#include "tests/support/sandbox.h"
#include "tests/support/status_dialog.h"
#include "tests/support/thread_state.h"
#include "text/localized_strings.h"

namespace {

using kestrel::test::Eventually;
using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;
using kestrel::test::RecordingProgram;
using kestrel::test::Sandbox;
using kestrel::test::ScopedEnv;

const char kListPath[] = "/misc/live_update/Kestrel/SetupServers.txt";
constexpr std::size_t kSmallest = 1000000;

// Everything the shell is asked to open; with scripted answers it starts nothing and gives
// them out in turn, otherwise the real shell does the work.
class RecordingShell final : public platform::Shell {
 public:
  std::intptr_t Open(const std::string& fileOrUrl, int show) override {
    {
      const std::lock_guard lock(m_mutex);
      m_opens.push_back(fileOrUrl);
      EXPECT_EQ(show, 5);
      if (!m_answers.empty()) {
        const std::intptr_t answer = m_answers.front();
        m_answers.pop_front();
        return answer;
      }
    }
    return m_real.Open(fileOrUrl, show);
  }
  std::uint32_t WinExec(const std::string& commandLine, int show) override { return m_real.WinExec(commandLine, show); }
  bool HasOpener() override { return m_real.HasOpener(); }

  void Answer(std::deque<std::intptr_t> answers) { m_answers = std::move(answers); }
  std::vector<std::string> Opens() const {
    const std::lock_guard lock(m_mutex);
    return m_opens;
  }

 private:
  platform::Shell& m_real = platform::TheShell();
  mutable std::mutex m_mutex;
  std::vector<std::string> m_opens;
  std::deque<std::intptr_t> m_answers;
};

struct PostedMessage {
  unsigned message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  friend bool operator==(const PostedMessage&, const PostedMessage&) = default;
};

// One run of the worker as the program makes it: the product server with the list, mirrors
// on loopback, a temporary folder of its own, the desktop opener and the shell recorded, and a
// headless dialog that starts the worker the way the real dialog does and serves it until it
// ends. Mirrors are tried in the list's order (the clock's seconds field stays 0).
class WorkerRun : public platform::DialogHandler {
 public:
  WorkerRun() {
    m_clock.SetLocalSecondsField(0);
    g_bAbort = 0;
    g_strTempSetupPath = std::string();
    g_dBytesExpected = 0;
  }
  ~WorkerRun() override {
    g_bAbort = 0;
    g_strTempSetupPath = std::string();
  }

  std::string Prefix(const std::string& mirror) const { return m_mirrors.Url("/" + mirror + "/"); }
  static std::string PackagePath(const std::string& mirror) { return "/" + mirror + "/Setup_FREE.exe"; }

  void ServeList(const std::string& text) { m_product.Serve(kListPath, HttpReply::Ok(text)); }
  // The list naming `mirrors` in that order, weight 1 each, ended by the marker.
  void ServeMirrors(const std::vector<std::string>& mirrors) {
    std::string text;
    for (const std::string& mirror : mirrors) text += "1 " + Prefix(mirror) + "\r\n";
    ServeList(text + "*EOF*\r\n");
  }
  // A shell script of exactly `size` bytes that notes the mirror's name when it runs; the
  // padding holds every byte value.
  std::string Package(const std::string& mirror, std::size_t size) const {
    std::string script = "#!/bin/sh\necho " + mirror + " >> '" + m_marker + "'\nexit 0\n#";
    for (std::size_t i = script.size(); i < size; ++i) script += static_cast<char>(i * 131 % 256);
    return script;
  }
  void ServePackage(const std::string& mirror, std::size_t size) {
    ServePackage(mirror, HttpReply::Ok(Package(mirror, size)));
  }
  void ServePackage(const std::string& mirror, HttpReply reply) {
    m_mirrors.Serve(PackagePath(mirror), std::move(reply));
  }

  // Requests that reached the mirror's package URL (probes and downloads).
  int Requests(const std::string& mirror) const {
    const auto requests = m_mirrors.Requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [&](const auto& request) { return request.target == PackagePath(mirror); }));
  }

  // Runs the worker to its end; `meanwhile` runs on a thread of its own (the user, a clock).
  void Run(const std::function<void()>& meanwhile = {}) {
    std::jthread watchdog([ended = m_ended] {
      if (!ended->WaitFor(60'000)) {
        std::fputs("the setup worker did not end within 60 s\n", stderr);
        std::abort();
      }
    });
    std::jthread user;
    if (meanwhile) user = std::jthread(meanwhile);
    m_host.RunModal(kestrel::test::StatusDialog({.caption = "Quillon setup (download phase) (FREEWARE)", .status = "Dloading list of servers..."}), *this);
  }

  // The temporary folder's entries, sorted.
  std::vector<std::string> TempEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_tmp)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The names a started package leaves while it exists: itself and its reserved name.
  static std::vector<std::string> PackageEntries(const std::string& package) {
    const std::string name = std::filesystem::path(package).filename();
    return {platform::files::RemoveExtension(name) + ".exe", platform::files::RemoveExtension(name) + ".tmp"};
  }
  // Waits until every started package has ended and noted itself; their notes in order.
  std::string StartedPackages(const std::string& package) const {
    EXPECT_TRUE(Eventually([&] { return platform::files::DeleteFile(package); })) << package;
    return Sandbox::Read(m_marker);
  }

  bool OnInitDialog() override {
    auto thread = platform::SuspendedThread::Create(&RunWorker, this);
    EXPECT_TRUE(thread);
    if (thread) thread->Resume();
    return true;
  }
  void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
    m_messages.push_back({message, wParam, lParam});
  }

  Sandbox m_sandbox;
  const std::string m_tmp = m_sandbox.File("tmp");
  const std::string m_bin = m_sandbox.File("bin");
  const std::string m_marker = m_sandbox.File("started");
  const bool m_foldersMade = std::filesystem::create_directory(m_tmp) && std::filesystem::create_directory(m_bin);
  kestrel::test::FakeClock m_clock;
  HttpTestServer m_product;
  HttpTestServer m_mirrors;
  ScopedEnv m_tmpdir{"TMPDIR", m_tmp.c_str()};
  ScopedEnv m_path{"PATH", m_bin.c_str()};
  ScopedEnv m_serverHost{"KESTREL_SERVER_HOST", ("127.0.0.1:" + std::to_string(m_product.Port())).c_str()};
  ScopedEnv m_httpProxy{"http_proxy", nullptr};
  ScopedEnv m_allProxy{"all_proxy", nullptr};
  ScopedEnv m_allProxyUpper{"ALL_PROXY", nullptr};
  RecordingProgram m_opener{m_bin, "xdg-open"};
  RecordingShell m_shell;
  platform::ScopedShellOverride m_shellOverride{m_shell};
  platform::HeadlessHost m_host;
  std::vector<PostedMessage> m_messages;
  std::atomic<unsigned> m_result{~0u};
  std::atomic<pid_t> m_workerThread{0};

 private:
  // Hands the worker the dialog's host, as the dialog does, and ends the dialog after it.
  static unsigned RunWorker(void* pRun) {
    auto* run = static_cast<WorkerRun*>(pRun);
    const std::shared_ptr<platform::Event> ended = run->m_ended;
    run->m_workerThread = kestrel::test::CurrentThreadId();
    run->m_result = SetupWorkerThread(&run->m_host);
    run->m_host.EndDialog(0);
    ended->Set();
    return 0;
  }

  std::shared_ptr<platform::Event> m_ended = std::make_shared<platform::Event>();

 public:
  // Waits until the worker sits in a blocking wait, presses Cancel and gives the time the
  // worker then took to end.
  std::chrono::milliseconds CancelWhenTheWorkerWaits() {
    EXPECT_TRUE(Eventually([&] { return m_workerThread != 0 && kestrel::test::Asleep(m_workerThread); }));
    const auto cancelled = std::chrono::steady_clock::now();
    RaiseAbort();
    EXPECT_TRUE(m_ended->WaitFor(60'000));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelled);
  }
};

const PostedMessage kSetupDone{WM_SETUP_DONE, 0, 0};
const PostedMessage kSetupEnded{WM_SETUP_ENDED, 0, 0};

// What a run that ended in the fallback shows: one error box with text 9, one opening of the
// reload page, then its end posted; nothing else started, posted or left behind.
void ExpectFallback(WorkerRun& run, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(run.m_result, 0u);
  const auto& boxes = run.m_host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g_texts.GetText(9));
  EXPECT_EQ(boxes[0].caption, platform::ApplicationName());
  EXPECT_EQ(boxes[0].style, platform::msgbox::kOk | platform::msgbox::kIconError);
  EXPECT_EQ(run.m_shell.Opens(), std::vector<std::string>{GetReloadPageUrl()});
  EXPECT_EQ(run.m_opener.WaitForRuns(1), std::vector<RecordingProgram::Run>{{GetReloadPageUrl()}});
  EXPECT_EQ(run.m_messages, std::vector<PostedMessage>{kSetupEnded});
  EXPECT_TRUE(run.TempEntries().empty());
  EXPECT_EQ(g_strTempSetupPath.Get(), "");
}

// A run that ended silently: nothing shown, opened, posted or left behind.
void ExpectSilentEnd(WorkerRun& run) {
  EXPECT_EQ(run.m_result, 0u);
  EXPECT_TRUE(run.m_host.MessageBoxes().empty());
  EXPECT_TRUE(run.m_shell.Opens().empty());
  EXPECT_TRUE(run.m_messages.empty());
  EXPECT_TRUE(run.TempEntries().empty());
}

TEST(SetupWorkerTest, FirstMirrorDeliversAPackageOfExactlyTheSmallestSizeAndItStarts) {
  WorkerRun run;
  run.ServeMirrors({"a", "b"});
  const std::string package = run.Package("a", kSmallest);
  run.ServePackage("a", HttpReply::Ok(package));
  run.ServePackage("b", kSmallest);
  run.Run();

  EXPECT_EQ(run.m_result, 0u);
  EXPECT_EQ(run.Requests("a"), 2);  // probe and download
  EXPECT_EQ(run.Requests("b"), 0);
  EXPECT_EQ(run.m_messages, std::vector<PostedMessage>{kSetupDone});
  EXPECT_TRUE(run.m_host.MessageBoxes().empty());

  const std::string path = g_strTempSetupPath.Get();
  EXPECT_TRUE(std::regex_match(path, std::regex(run.m_tmp + "/QNS[0-9A-F]+\\.exe"))) << path;
  EXPECT_EQ(run.m_shell.Opens(), std::vector<std::string>{path});
  EXPECT_EQ(Sandbox::Read(path), package);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(run.TempEntries(), WorkerRun::PackageEntries(path));
  EXPECT_EQ(g_dBytesExpected, static_cast<double>(kSmallest));

  // The dialog's texts stayed untouched through the list and the first probe.
  const auto& status = run.m_host.Control(IDC_STATUS).textHistory;
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(), "Connecting to host...");
  EXPECT_EQ(std::count(status.begin(), status.end(), "Connecting to host..."), 1);
  EXPECT_NE(std::find(status.begin(), status.end(), "Read 1000000 bytes"), status.end());
  const auto& progress = run.m_host.Control(IDC_PROGRESS).progressHistory;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  // Started once; once it has ended, the dialog's clean-up leaves nothing behind.
  EXPECT_EQ(run.StartedPackages(path), "a\n");
  EXPECT_TRUE(run.TempEntries().empty());
  EXPECT_TRUE(run.m_opener.Runs().empty());
}

TEST(SetupWorkerTest, AFailedAttemptMovesOnToTheNextMirrorLeavingNothing) {
  const struct {
    const char* what;
    std::function<void(WorkerRun&)> serveFirst;
    int firstRequests;
  } cases[] = {
      {"refused connection",
       [](WorkerRun& run) {
         run.ServeList("1 http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/a/\r\n1 " +
                       run.Prefix("b") + "\r\n*EOF*\r\n");
       },
       0},
      {"404 on the probe", [](WorkerRun&) {}, 1},
      {"999999 bytes", [](WorkerRun& run) { run.ServePackage("a", kSmallest - 1); }, 1},
      {"one byte short",
       [](WorkerRun& run) {
         HttpReply reply = HttpReply::Ok(run.Package("a", 1234567));
         reply.contentLength = std::optional<std::string>("1234568");
         reply.end = HttpReply::End::Close;
         run.ServePackage("a", std::move(reply));
       },
       2},
      {"connection reset in the body",
       [](WorkerRun& run) {
         HttpReply reply = HttpReply::Ok(run.Package("a", 1234567));
         reply.resetAfter = 500000;
         run.ServePackage("a", std::move(reply));
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerRun run;
    run.ServeMirrors({"a", "b"});
    run.ServePackage("b", 1100000);
    c.serveFirst(run);
    run.Run();

    EXPECT_EQ(run.m_result, 0u);
    EXPECT_EQ(run.Requests("a"), c.firstRequests);
    EXPECT_EQ(run.Requests("b"), 2);
    EXPECT_EQ(run.m_messages, std::vector<PostedMessage>{kSetupDone});
    const std::string path = g_strTempSetupPath.Get();
    EXPECT_EQ(run.m_shell.Opens(), std::vector<std::string>{path});
    EXPECT_EQ(run.TempEntries(), WorkerRun::PackageEntries(path));
    EXPECT_EQ(run.StartedPackages(path), "b\n");
    EXPECT_TRUE(run.m_host.MessageBoxes().empty());
  }
}

TEST(SetupWorkerTest, ATakenPackageNameIsNeverWrittenThroughAndNeverClaimed) {
  for (const bool secondMirror : {true, false}) {
    SCOPED_TRACE(secondMirror ? "then a good mirror" : "then no mirror");
    WorkerRun run;
    run.ServeMirrors(secondMirror ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"});
    run.ServePackage("a", kSmallest);
    HttpReply second = HttpReply::Ok(run.Package("b", kSmallest));
    second.holdBeforeHeaders = true;
    run.ServePackage("b", std::move(second));

    // The namer begins at the clock's milliseconds; the first attempt's name is taken by a link.
    const unsigned number = static_cast<unsigned>(run.m_clock.SteadyMilliseconds() % 0x10000 % 0xFFFF + 1);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", number);
    const std::string taken = run.m_tmp + "/QNS" + digits + ".exe";
    const std::string outside = run.m_sandbox.Write("someone-elses", "keep me");
    ASSERT_EQ(::symlink(outside.c_str(), taken.c_str()), 0);

    // Time moves on before the second attempt names its file, as it does between attempts.
    run.Run([&] {
      if (!secondMirror) return;
      EXPECT_TRUE(Eventually([&] { return run.m_mirrors.Holding(); }));
      run.m_clock.Advance(1);
      run.ServePackage("b", kSmallest);  // the download that follows is not held
      run.m_mirrors.Resume();
    });

    EXPECT_EQ(run.m_result, 0u);
    EXPECT_EQ(run.Requests("a"), 2);
    EXPECT_EQ(Sandbox::Read(outside), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(taken));
    const std::string path = g_strTempSetupPath.Get();
    EXPECT_NE(path, taken);
    if (secondMirror) {
      EXPECT_EQ(run.m_shell.Opens(), std::vector<std::string>{path});
      std::vector<std::string> expected = WorkerRun::PackageEntries(path);
      expected.push_back(std::filesystem::path(taken).filename());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(run.TempEntries(), expected);
      EXPECT_EQ(run.StartedPackages(path), "b\n");
    } else {
      // The dialog deletes what the path names: it must not name someone else's file.
      EXPECT_EQ(path, "");
      EXPECT_EQ(run.m_host.MessageBoxes().size(), 1u);
      EXPECT_EQ(run.TempEntries(), std::vector<std::string>{std::filesystem::path(taken).filename()});
    }
  }
}

TEST(SetupWorkerTest, AFullDiskFailsTheAttemptAndRemovesThePartialFile) {
  WorkerRun run;
  run.ServeMirrors({"a", "b"});
  run.ServePackage("a", 1200000);
  run.ServePackage("b", kSmallest);
  {
    // Files of this process stop growing at 1100000 bytes: the first package cannot be written.
    const kestrel::test::FileSizeLimit limit(1100000);
    run.Run();
  }
  EXPECT_EQ(run.Requests("a"), 2);
  EXPECT_EQ(run.Requests("b"), 2);
  const std::string path = g_strTempSetupPath.Get();
  EXPECT_EQ(run.m_shell.Opens(), std::vector<std::string>{path});
  EXPECT_EQ(run.TempEntries(), WorkerRun::PackageEntries(path));
  EXPECT_EQ(run.StartedPackages(path), "b\n");
  EXPECT_EQ(run.m_messages, std::vector<PostedMessage>{kSetupDone});
}

TEST(SetupWorkerTest, AShellResultOf32FailsTheAttemptAnd33CountsAsStarted) {
  WorkerRun run;
  run.m_shell.Answer({32, 33});
  run.ServeMirrors({"a", "b"});
  run.ServePackage("a", kSmallest);
  run.ServePackage("b", kSmallest);
  run.Run();

  const auto opens = run.m_shell.Opens();
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(g_strTempSetupPath.Get(), opens[1]);
  EXPECT_EQ(Sandbox::Read(opens[1]), run.Package("b", kSmallest));
  EXPECT_EQ(run.m_messages, std::vector<PostedMessage>{kSetupDone});
  // The package the shell could not start is nobody's: it is gone with its reserved name.
  EXPECT_EQ(run.TempEntries(), WorkerRun::PackageEntries(opens[1]));
  EXPECT_TRUE(run.m_host.MessageBoxes().empty());
}

TEST(SetupWorkerTest, FallsBackToTheReloadPageWhenNoMirrorDelivers) {
  const struct {
    const char* what;
    const char* list;  // nullptr: not served; mirrors stand as {a}, {b}, {c}
    bool listReachable;
    bool mirrorsServe;
    int probes;
  } cases[] = {
      {"list without the end marker", "1 {a}\r\n1 {b}\r\n", true, true, 0},
      {"end marker before the mirror lines", "*EOF*\r\n1 {a}\r\n1 {b}\r\n", true, true, 0},
      {"no usable line", "0 {a}\r\nx {b}\r\n*EOF*\r\n", true, true, 0},
      {"every mirror fails its probe", "1 {a}\r\n1 {b}\r\n1 {c}\r\n*EOF*\r\n", true, false, 3},
      {"list not served (404)", nullptr, true, true, 0},
      {"list server unreachable", nullptr, false, true, 0},
  };
  for (const auto& c : cases) {
    WorkerRun run;
    std::optional<ScopedEnv> unreachable;
    if (!c.listReachable) {
      unreachable.emplace("KESTREL_SERVER_HOST",
                          ("127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort())).c_str());
    }
    if (c.list) {
      std::string list = c.list;
      for (const std::string mirror : {"a", "b", "c"}) {
        const std::string slot = "{" + mirror + "}";
        for (auto at = list.find(slot); at != std::string::npos; at = list.find(slot)) {
          list.replace(at, slot.size(), run.Prefix(mirror));
        }
      }
      run.ServeList(list);
    }
    if (c.mirrorsServe) {
      for (const char* mirror : {"a", "b", "c"}) run.ServePackage(mirror, kSmallest);
    }
    run.Run();

    ExpectFallback(run, c.what);
    EXPECT_EQ(static_cast<int>(run.m_mirrors.Requests().size()), c.probes) << c.what;
    for (const char* mirror : {"a", "b", "c"}) {
      EXPECT_EQ(run.Requests(mirror), c.probes == 0 ? 0 : 1) << c.what << " " << mirror;
    }
  }
}

TEST(SetupWorkerTest, CancelEndsTheRunSilentlyWithoutFurtherRequests) {
  const struct {
    const char* what;
    bool holdList;
    int firstRequests;
  } cases[] = {
      {"while the list loads", true, 0},
      {"while the first mirror is probed", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerRun run;
    run.ServeMirrors({"a", "b"});
    HttpReply list = HttpReply::Ok("1 " + run.Prefix("a") + "\r\n1 " + run.Prefix("b") + "\r\n*EOF*\r\n");
    list.holdBeforeHeaders = c.holdList;
    run.m_product.Serve(kListPath, std::move(list));
    HttpReply first = HttpReply::Ok(run.Package("a", kSmallest));
    first.holdBeforeHeaders = !c.holdList;
    run.ServePackage("a", std::move(first));
    run.ServePackage("b", kSmallest);

    HttpTestServer& held = c.holdList ? run.m_product : run.m_mirrors;
    run.Run([&] {
      EXPECT_TRUE(Eventually([&] { return held.Holding(); }));
      g_bAbort = 1;
      held.Resume();
    });

    ExpectSilentEnd(run);
    EXPECT_EQ(run.Requests("a"), c.firstRequests);
    EXPECT_EQ(run.Requests("b"), 0);
  }
}

TEST(SetupWorkerTest, CancelBeforeTheLastBlockStartsNothing) {
  // Whole blocks of 2048 bytes, so that the last one is read on its own.
  constexpr std::size_t kSize = std::size_t{489} * 2048;
  constexpr std::size_t kAllButTheLastBlock = kSize - 2048;
  WorkerRun run;
  run.ServeMirrors({"a", "b"});
  HttpReply package = HttpReply::Ok(run.Package("a", kSize));
  package.holdAfter = kAllButTheLastBlock;
  run.ServePackage("a", std::move(package));
  run.ServePackage("b", kSmallest);

  run.Run([&] {
    // The worker has stored all but the last block and waits for it: the user presses Cancel.
    const std::string waiting = "Read " + std::to_string(kAllButTheLastBlock) + " bytes";
    EXPECT_TRUE(Eventually([&] { return run.m_host.GetText(IDC_STATUS) == waiting; }));
    g_bAbort = 1;
    run.m_mirrors.Resume();
  });

  ExpectSilentEnd(run);
  EXPECT_EQ(g_dBytesReceived, static_cast<double>(kSize));  // the package did arrive whole
  EXPECT_EQ(run.Requests("b"), 0);
}

// Cancel while a server has stalled ends the worker at once, in whatever wait it sits: not
// after the dialog's bounded wait, nor after the client's time-outs.
TEST(SetupWorkerTest, CancelWhileAServerStallsEndsTheWorkerAtOnce) {
  constexpr auto kBound = std::chrono::milliseconds(250);
  const kestrel::test::StalledListener neverAccepting;
  const struct {
    const char* what;
    std::function<void(WorkerRun&)> serve;
    std::function<bool(WorkerRun&)> reached;
  } cases[] = {
      {"the list's server never answers",
       [](WorkerRun& run) {
         HttpReply list = HttpReply::Ok("*EOF*\r\n");
         list.holdBeforeHeaders = true;
         run.m_product.Serve(kListPath, std::move(list));
       },
       [](WorkerRun& run) { return run.m_product.Holding(); }},
      {"the mirror never accepts the connection",
       [&](WorkerRun& run) { run.ServeList("1 " + neverAccepting.Url("/a/") + "\r\n*EOF*\r\n"); },
       [](WorkerRun& run) { return run.m_product.Requests().size() == 1; }},
      {"the mirror never answers the probe",
       [](WorkerRun& run) {
         run.ServeMirrors({"a"});
         HttpReply package = HttpReply::Ok(run.Package("a", kSmallest));
         package.holdBeforeHeaders = true;
         run.ServePackage("a", std::move(package));
       },
       [](WorkerRun& run) { return run.m_mirrors.Holding(); }},
      {"the package's body stalls",
       [](WorkerRun& run) {
         run.ServeMirrors({"a"});
         HttpReply package = HttpReply::Ok(run.Package("a", kSmallest));
         package.holdAfter = 300'000;
         run.ServePackage("a", std::move(package));
       },
       [](WorkerRun& run) { return run.Requests("a") == 2 && run.m_mirrors.Holding(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerRun run;
    c.serve(run);
    std::chrono::milliseconds took{};
    run.Run([&] {
      EXPECT_TRUE(Eventually([&] { return c.reached(run); }));
      took = run.CancelWhenTheWorkerWaits();
    });
    EXPECT_LT(took, kBound);
    ExpectSilentEnd(run);
  }
}

}  // namespace
