#include "app/setup_loader_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/dialog_template.h"
#include "app/resource_ids.h"
#include "common/builtin_urls.h"
#include "common/shared_state.h"
#include "platform/locale/codepages.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/shell.h"
#include "platform/window/headless/window_headless.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"
#include "text/localized_strings.h"

namespace {

using kestrel::test::FakeClock;
using kestrel::test::Sandbox;
using kestrel::test::ScopedEnv;
using platform::HeadlessHost;

// Holds stand-in workers until the test lets them go.
class Gate {
 public:
  // The flag is set under the lock but the notify comes after the lock is released, so every
  // waiter wakes, rechecks m_open and goes on.
  void Open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_changed.notify_all();
  }
  // Clearing the flag holds back only waits that start later; a worker already past Wait is not
  // stopped.
  void Close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
  }
  // The predicate makes Wait return at once when the gate is already open and guards against
  // spurious wakeups.
  void Wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

// Worker procedures standing in for the retrieval, so each test decides when the worker ends.
Gate g_releaseWorker;
// True for the whole time a worker sits in WorkerThatWaitsForRelease; tests spin on it to know the
// worker has started and, later, that it has left.
std::atomic<bool> g_workerRunning{false};

// Returns straight away, so the dialog's worker has ended by the time Cancel is pressed.
unsigned WorkerThatEndsAtOnce(void*) { return 0; }

// The flag is raised before blocking and lowered after release, bracketing the wait the tests spin
// on.
unsigned WorkerThatWaitsForRelease(void*) {
  g_workerRunning = true;
  g_releaseWorker.Wait();
  g_workerRunning = false;
  return 0;
}

// Reports the package as started, then keeps running until released.
unsigned WorkerThatFinishesDuringTheWait(void* parameter) {
  // The parameter is used as the window host; the completion message is posted before blocking, so
  // it is queued while Cancel is still waiting on this worker.
  static_cast<platform::WindowHost*>(parameter)->PostMessage(WM_SETUP_DONE, 0, 0);
  return WorkerThatWaitsForRelease(parameter);
}

// Opens nothing: the link's click must not start a browser in tests.
class NullShell final : public platform::Shell {
 public:
  // Every override reports success, so the dialog follows its normal path without launching
  // anything.
  std::intptr_t Open(const std::string&, int) override { return platform::shell_result::kStarted; }
  std::uint32_t WinExec(const std::string&, int) override { return platform::shell_result::kStarted; }
  bool HasOpener() override { return true; }
};

class SetupLoaderDlgTest : public ::testing::Test {
 protected:
  // The globals live for the whole test process, so each test starts from no abort and no package
  // path; closing the gate makes waiting workers block.
  SetupLoaderDlgTest() {
    g_bAbort = 0;
    g_strTempSetupPath = std::string();
    g_releaseWorker.Close();
  }
  // Releases any blocked worker and busy-waits until it has left Wait, so the next test's Close
  // cannot catch a worker from this one.
  ~SetupLoaderDlgTest() override {
    g_releaseWorker.Open();
    while (g_workerRunning) {
    }
    g_bAbort = 0;
  }

  // Opens the dialog on the headless host with the given worker (OnInitDialog runs).
  CSetupLoaderDlg& Open(platform::ThreadProcedure worker) {
    // The dialog is held in m_dialog so it stays alive as long as the fixture's host that refers
    // to it.
    m_dialog = std::make_unique<CSetupLoaderDlg>(m_host, worker);
    m_host.Open(SetupLoaderDialogTemplate(), *m_dialog);
    return *m_dialog;
  }

  // Control texts are kept in the process code page; converting them lets tests compare against
  // UTF-8 literals.
  std::string Utf8(platform::ControlId control) {
    return platform::CodePageToUtf8(m_host.Control(control).text, platform::ProcessCodePage());
  }

  FakeClock m_clock;
  NullShell m_shell;
  platform::ScopedShellOverride m_shellOverride{m_shell};
  ScopedEnv m_host_env{"KESTREL_SERVER_HOST", "127.0.0.1:9"};
  HeadlessHost m_host;
  std::unique_ptr<CSetupLoaderDlg> m_dialog;
};

TEST_F(SetupLoaderDlgTest, StartUpShowsLocalizedTextsTitleAndLink) {
  struct Case {
    const char* lang;
    const char* cancel;
    const char* status;
  };
  const Case cases[] = {{"en_US.UTF-8", "&Cancel", "Dloading list of servers..."},
                        {"de_DE.UTF-8", "&Abbrechen", "Server-Liste wird herruntergeladen..."},
                        {"pl_PL.UTF-8", "&Anuluj", "Ściąganie listy serwerów..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    ScopedEnv lang("LANG", c.lang);
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG in locale lookup, so they are
    // cleared for LANG alone to pick the language.
    ScopedEnv clearLanguage("LANGUAGE", nullptr);
    ScopedEnv clearAll("LC_ALL", nullptr);
    ScopedEnv clearMessages("LC_MESSAGES", nullptr);
    // The strings are rebuilt after the environment changes so they load for this case's locale.
    g_texts = CLocalizedStrings();
    HeadlessHost host;
    CSetupLoaderDlg dialog(host, &WorkerThatEndsAtOnce);
    host.Open(SetupLoaderDialogTemplate(), dialog);
    const auto text = [&](platform::ControlId id) {
      return platform::CodePageToUtf8(host.Control(id).text, platform::ProcessCodePage());
    };
    EXPECT_EQ(text(platform::kDialogWindow), "Quillon setup (download phase) (FREEWARE)");
    EXPECT_EQ(text(IDC_STATUS_GROUP), "Status:");
    EXPECT_EQ(text(platform::kIdCancel), c.cancel);
    EXPECT_EQ(text(IDC_STATUS), c.status);
    EXPECT_EQ(host.Control(IDC_HYPERLINK).text, g_texts.GetText(3));
    EXPECT_EQ(host.Control(IDC_SAVE).text, g_texts.GetText(10));
    EXPECT_EQ(host.Control(IDC_HYPERLINK).tooltip, GetReloadPageUrl());
    EXPECT_EQ(host.Control(platform::kDialogWindow).image, IDR_MAINFRAME);
    EXPECT_FALSE(host.Control(IDC_SAVE).visible);
    EXPECT_FALSE(host.Control(IDC_ARROW).visible);
    host.Close();
  }
  // Reset once more so later tests do not inherit the last case's Polish strings.
  g_texts = CLocalizedStrings();
}

TEST_F(SetupLoaderDlgTest, SetupDoneShowsTheFinishedLookAndTheArrowBlinksStartingLit) {
  Open(&WorkerThatEndsAtOnce);
  m_host.PostMessage(WM_SETUP_DONE, 0, 0);
  m_host.PumpMessages();
  EXPECT_EQ(m_host.Control(IDC_STATUS).text, g_texts.GetText(7));
  EXPECT_FALSE(m_host.Control(IDC_PROGRESS).visible);
  EXPECT_EQ(m_host.Control(platform::kIdCancel).text, g_texts.GetText(8));
  EXPECT_TRUE(m_host.Control(IDC_SAVE).visible);
  EXPECT_TRUE(m_host.Control(IDC_ARROW).visible);
  EXPECT_TRUE(m_dialog->SetupStarted());

  std::vector<int> phases;
  // The arrow timer has a 700 ms period: after 699 ms nothing may have changed, and the extra 1 ms
  // must flip the image; tick 0 fires at 700 ms and shows the lit arrow.
  for (int tick = 0; tick < 4; ++tick) {
    m_clock.Advance(699);
    m_host.PumpMessages();
    const int before = m_host.Control(IDC_ARROW).image;
    m_clock.Advance(1);
    m_host.PumpMessages();
    EXPECT_NE(m_host.Control(IDC_ARROW).image, before) << "tick " << tick << " came late";
    phases.push_back(m_host.Control(IDC_ARROW).image);
  }
  EXPECT_EQ(phases, (std::vector<int>{IDI_ARROW_LIT, IDI_ARROW_DARK, IDI_ARROW_LIT, IDI_ARROW_DARK}));

  // A second completion repeats the steps; the same timer is set again, not a second one.
  m_host.PostMessage(WM_SETUP_DONE, 0, 0);
  m_host.PumpMessages();
  // Setting the timer again under the same id replaces it, so one timer of 700 ms remains.
  EXPECT_EQ(m_host.Timers().size(), 1U);
  EXPECT_EQ(m_host.Timers()[0].period, 700U);
}

TEST_F(SetupLoaderDlgTest, OnlyTheBannerAreaIsPaintedWhite) {
  Open(&WorkerThatEndsAtOnce);
  const platform::ControlColors banner = m_host.ColorsFor(IDC_BANNER);
  EXPECT_EQ(banner.background, platform::ControlColors::Background::Solid);
  EXPECT_EQ(banner.solidColor, platform::Rgb(255, 255, 255));
  for (const platform::ControlId other : {IDC_STATUS, IDC_STATUS_GROUP, platform::kIdCancel}) {
    EXPECT_EQ(m_host.ColorsFor(other), platform::ControlColors()) << other;
  }
  // The link's own colours pass through unchanged.
  const platform::ControlColors link = m_host.ColorsFor(IDC_HYPERLINK);
  EXPECT_EQ(link.text, platform::Rgb(0, 0, 238));
  EXPECT_EQ(link.background, platform::ControlColors::Background::None);
}

// The expected wait is 500 ms when the worker has ended; a hanging worker costs fifty 100 ms
// passes plus the 500 ms, 5,500 ms in all.
TEST_F(SetupLoaderDlgTest, CancelWaitsAtMostFiftyPassesThenHalfASecond) {
  struct Case {
    const char* name;
    platform::ThreadProcedure worker;
    bool releaseFirst;
    std::int64_t elapsed;
  };
  const Case cases[] = {
      // Close after completion: the worker has ended, the first pass sees it.
      {"ended worker", &WorkerThatEndsAtOnce, false, 500},
      // A worker that never ends is left behind after 50 x 100 ms.
      {"hanging worker", &WorkerThatWaitsForRelease, false, 50 * 100 + 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_bAbort = 0;
    HeadlessHost host;
    CSetupLoaderDlg dialog(host, c.worker);
    host.Open(SetupLoaderDialogTemplate(), dialog);
    if (c.worker == &WorkerThatEndsAtOnce) {
      // Spins until the dialog itself sees the worker gone, so the first wait pass finds it ended.
      while (dialog.WorkerMayBeRunning()) {
      }
    } else {
      // Cancel must be pressed while the worker is inside Wait, not before it has started.
      while (!g_workerRunning) {
      }
    }
    // Click returns only after the dialog's wait, so the fake-clock difference is the whole wait.
    const std::int64_t start = m_clock.ElapsedMilliseconds();
    host.Click(platform::kIdCancel);
    EXPECT_EQ(m_clock.ElapsedMilliseconds() - start, c.elapsed);
    EXPECT_EQ(g_bAbort, 1);
    EXPECT_EQ(host.Control(IDC_STATUS).text, g_texts.GetText(6));
    EXPECT_FALSE(host.Control(platform::kIdCancel).enabled);
    EXPECT_EQ(host.WaitCursorDepth(), 0);
    EXPECT_EQ(host.EndResult(), platform::kIdCancel);
    // Only the hanging worker is still running when the dialog gives up on it.
    EXPECT_EQ(dialog.WorkerMayBeRunning(), c.worker == &WorkerThatWaitsForRelease);
    // Releases the worker and waits for it to leave, then closes the gate again so the next case's
    // worker blocks.
    g_releaseWorker.Open();
    while (g_workerRunning) {
    }
    g_releaseWorker.Close();
    host.Close();
  }
}

TEST_F(SetupLoaderDlgTest, CompletionArrivingDuringTheCancelWaitIsShownThenTheDialogCloses) {
  Open(&WorkerThatFinishesDuringTheWait);
  while (!g_workerRunning) {
  }
  // During the cancel wait the queued completion is handled, so the status shows the cancel text
  // and then the finished text.
  m_host.Click(platform::kIdCancel);
  const auto& history = m_host.Control(IDC_STATUS).textHistory;
  ASSERT_GE(history.size(), 2U);
  EXPECT_EQ(history[history.size() - 2], g_texts.GetText(6));
  EXPECT_EQ(history.back(), g_texts.GetText(7));
  EXPECT_EQ(m_host.EndResult(), platform::kIdCancel);
}

// A template with none of the dialog's controls: setup completion and Cancel must still run and
// end the dialog.
TEST_F(SetupLoaderDlgTest, ADialogWithoutItsControlsSkipsThemQuietly) {
  HeadlessHost host;
  CSetupLoaderDlg dialog(host, &WorkerThatEndsAtOnce);
  platform::DialogTemplate bare;
  bare.caption = "bare";
  host.Open(bare, dialog);
  host.PostMessage(WM_SETUP_DONE, 0, 0);
  host.PumpMessages();
  dialog.OnCancel();
  EXPECT_EQ(host.EndResult(), platform::kIdCancel);
  // The dialog appends " (FREEWARE)" to whatever caption the template gives.
  EXPECT_EQ(host.Control(platform::kDialogWindow).text, "bare (FREEWARE)");
}

class SaveTest : public SetupLoaderDlgTest {
 protected:
  void SetUp() override {
    Open(&WorkerThatEndsAtOnce);
    // Written executable (0700), standing in for the downloaded package the save moves.
    m_package = m_sandbox.Write("QNS1a2b.exe", "package bytes", 0700);
    g_strTempSetupPath = m_package;
    m_host.PostMessage(WM_SETUP_DONE, 0, 0);
    m_host.PumpMessages();
  }
  Sandbox m_sandbox;
  std::string m_package;
};

TEST_F(SaveTest, SavingMovesThePackageConfirmsAndQuits) {
  // An existing read-only target: after the overwrite prompt the save must still replace it.
  const std::string target = m_sandbox.Write("existing.exe", "old, read-only", 0444);
  m_host.SetSaveDialogAnswer(target);
  m_host.Click(IDC_SAVE);

  ASSERT_EQ(m_host.SaveDialogs().size(), 1U);
  const platform::SaveFileOptions& options = m_host.SaveDialogs()[0];
  EXPECT_EQ(options.defaultExtension, "exe");
  EXPECT_EQ(options.initialName, "Quillon_Setup_FREE.exe");
  EXPECT_TRUE(options.overwritePrompt);
  ASSERT_EQ(options.filters.size(), 2U);
  EXPECT_EQ(options.filters[0].name, "EXE files (*.exe)");
  EXPECT_EQ(options.filters[0].pattern, "*.exe");
  EXPECT_EQ(options.filters[1].name, "All Files (*.*)");
  EXPECT_EQ(options.filters[1].pattern, "*.*");

  // The package is moved, not copied: the target holds its bytes and the temporary file is gone.
  EXPECT_EQ(Sandbox::Read(target), "package bytes");
  EXPECT_FALSE(platform::files::Access(m_package, platform::files::access::kExists));
  EXPECT_FALSE(m_host.Control(platform::kDialogWindow).visible);
  ASSERT_EQ(m_host.MessageBoxes().size(), 1U);
  EXPECT_EQ(m_host.MessageBoxes()[0].text, g_texts.GetText(5));
  EXPECT_EQ(m_host.MessageBoxes()[0].caption, "Quillon setup");
  EXPECT_EQ(m_host.MessageBoxes()[0].style, 0x40U);
  // A false return means a quit was posted, so the dialog ends after saving.
  EXPECT_FALSE(m_host.PumpMessages());
  EXPECT_EQ(m_host.QuitCode(), 0);
  // The temporary path no longer exists, so closing must not touch the saved target.
  m_host.Close();  // nothing left to delete
  EXPECT_EQ(Sandbox::Read(target), "package bytes");
}

TEST_F(SaveTest, DismissedDialogChangesNothingAndSaveWorksAgain) {
  // A null answer stands for the user dismissing the save dialog.
  m_host.SetSaveDialogAnswer(std::nullopt);
  m_host.Click(IDC_SAVE);
  EXPECT_TRUE(platform::files::Access(m_package, platform::files::access::kExists));
  EXPECT_TRUE(m_host.Control(platform::kDialogWindow).visible);
  EXPECT_TRUE(m_host.MessageBoxes().empty());
  EXPECT_TRUE(m_host.PumpMessages());

  const std::string target = m_sandbox.File("second try.exe");
  m_host.SetSaveDialogAnswer(target);
  m_host.Click(IDC_SAVE);
  EXPECT_EQ(Sandbox::Read(target), "package bytes");
}

TEST_F(SaveTest, FailedMoveIsReportedAndTheDialogStaysCompleted) {
  m_host.SetSaveDialogAnswer(m_sandbox.File("no-such-folder/setup.exe"));
  m_host.Click(IDC_SAVE);
  ASSERT_EQ(m_host.MessageBoxes().size(), 1U);
  EXPECT_NE(m_host.MessageBoxes()[0].text.find("could not be saved"), std::string::npos);
  EXPECT_TRUE(m_host.Control(platform::kDialogWindow).visible);
  EXPECT_TRUE(m_host.Control(IDC_SAVE).visible);
  EXPECT_TRUE(platform::files::Access(m_package, platform::files::access::kExists));
  EXPECT_TRUE(m_host.PumpMessages());  // no quit
}

TEST_F(SaveTest, ChoosingThePackageItselfKeepsIt) {
  // The path names the package itself through "/./"; after saving, the dialog must not delete the
  // file on close.
  m_host.SetSaveDialogAnswer(m_sandbox.Path() + "/./QNS1a2b.exe");
  m_host.Click(IDC_SAVE);
  EXPECT_EQ(m_host.MessageBoxes().size(), 1U);
  m_host.Close();  // the dialog's clean-up must not delete what the user saved
  EXPECT_EQ(Sandbox::Read(m_package), "package bytes");
}

// Without a save, closing the dialog removes the downloaded package from its temporary place.
TEST_F(SaveTest, ClosingTheDialogDeletesTheTemporaryPackage) {
  m_host.Close();
  EXPECT_FALSE(platform::files::Access(m_package, platform::files::access::kExists));
}

}  // namespace
