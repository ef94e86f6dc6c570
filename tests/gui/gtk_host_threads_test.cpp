// The window layer's thread rules on the GTK main loop: sends, posts, coalesced updates, the
// end of the dialog, quit, timers.
#include <future>

#include "app/dialog_template.h"
#include "tests/gui/gtk_test_support.h"

namespace {

using gtk_test::GtkHostTest;
using gtk_test::OnUi;
using gtk_test::RecordingDialog;
using gtk_test::UiEventually;
using gtk_test::kPatience;

TEST_F(GtkHostTest, WorkerCallsKeepTheirOrderWithPosts) {
  RecordingDialog dialog;
  std::vector<std::string> statusAtMessage;
  dialog.onMessage = [&](unsigned) { statusAtMessage.push_back(m_host->GetText(IDC_STATUS)); };
  RunWithDriver(dialog, [&] {
    m_host->SetText(IDC_STATUS, "one");
    m_host->PostMessage(WM_SETUP_DONE, 0, 0);
    m_host->SetText(IDC_STATUS, "two");
    // A send waits until the UI thread has applied it and everything queued before it.
    EXPECT_EQ(m_host->GetText(IDC_STATUS), "two");
    m_host->Show(IDC_PROGRESS, false);
    EXPECT_FALSE(OnUi([&] { return gtk_widget_get_visible(Host().WidgetOf(IDC_PROGRESS)); }));
    EXPECT_STREQ(OnUi([&] { return gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(Host().WidgetOf(IDC_STATUS))))); }),
                 "two");
    m_host->EndDialog(7);
  });
  EXPECT_EQ(statusAtMessage, std::vector<std::string>{"one"});
  EXPECT_EQ(dialog.events, (std::vector<std::string>{"message 1025", "destroy"}));
}

TEST_F(GtkHostTest, PerBlockUpdatesNeitherWaitForTheUiThreadNorFloodIt) {
  constexpr int kBlocks = 20000;
  RecordingDialog dialog;
  std::promise<void> updatesDone;
  std::future<void> updatesDoneFuture = updatesDone.get_future();
  int labelChanges = 0;
  // The UI thread is held in a handler until the worker has made all its updates: had they
  // been sends, the worker would wait for the UI thread and the wait below would time out.
  dialog.onMessage = [&](unsigned) {
    g_signal_connect(gtk_bin_get_child(GTK_BIN(Host().WidgetOf(IDC_STATUS))), "notify::label",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); }),
                     &labelChanges);
    EXPECT_EQ(updatesDoneFuture.wait_for(kPatience), std::future_status::ready);
  };
  RunWithDriver(dialog, [&] {
    m_host->PostMessage(WM_SETUP_DONE, 0, 0);
    for (int block = 1; block <= kBlocks; ++block) {
      m_host->SetText(IDC_STATUS, "Read " + std::to_string(block));
      m_host->Redraw(IDC_STATUS);
      m_host->SetProgressRange(IDC_PROGRESS, 0, 100);
      m_host->SetProgressPos(IDC_PROGRESS, block * 100 / kBlocks);
    }
    updatesDone.set_value();
    EXPECT_EQ(m_host->GetText(IDC_STATUS), "Read " + std::to_string(kBlocks));
    EXPECT_EQ(OnUi([&] { return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(Host().WidgetOf(IDC_PROGRESS))); }), 1.0);
    m_host->EndDialog(platform::kIdCancel);
  });
  // The latest value wins: the label took far fewer texts than were sent.
  EXPECT_GE(labelChanges, 1);
  EXPECT_LT(labelChanges, kBlocks / 10);
}

TEST_F(GtkHostTest, CallsAfterTheDialogEndedReturnAtOnce) {
  RecordingDialog dialog;
  RunWithDriver(dialog, [&] { m_host->EndDialog(3); });
  auto worker = std::async(std::launch::async, [&] {
    m_host->SetText(IDC_STATUS, "late");
    m_host->SetProgressPos(IDC_PROGRESS, 50);
    EXPECT_EQ(m_host->GetText(IDC_STATUS), "");
    EXPECT_FALSE(m_host->HasControl(IDC_STATUS));
    EXPECT_EQ(m_host->MessageBox("late", "Kestrel", platform::msgbox::kOk), 0);
    EXPECT_EQ(m_host->SaveFileDialog({}), std::nullopt);
    m_host->PostMessage(WM_SETUP_DONE, 0, 0);
  });
  EXPECT_EQ(worker.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(dialog.events, std::vector<std::string>{"destroy"});
}

TEST_F(GtkHostTest, QuitEndsTheModalLoopAndPumpMessagesReportsIt) {
  RecordingDialog dialog;
  std::vector<bool> pumps;
  dialog.onMessage = [&](unsigned) {
    m_host->PostQuitMessage(0);
    pumps.push_back(m_host->PumpMessages());
    pumps.push_back(m_host->PumpMessages());
  };
  const int result = RunWithDriver(dialog, [&] {
    m_host->PostMessage(WM_SETUP_DONE, 0, 0);
    // The quit the handler's pump met is gone; a worker's quit ends the dialog.
    EXPECT_TRUE(UiEventually([&] { return pumps.size() == 2; }));
    m_host->PostQuitMessage(0);
  });
  EXPECT_EQ(pumps, (std::vector<bool>{false, true}));
  EXPECT_EQ(result, -1);
}

TEST_F(GtkHostTest, TimersTickOnTheUiThreadUntilKilled) {
  RecordingDialog dialog;
  const std::thread::id uiThread = std::this_thread::get_id();
  int fastTicks = 0;
  bool allOnUiThread = true;
  dialog.onTimer = [&](unsigned id) {
    allOnUiThread = allOnUiThread && std::this_thread::get_id() == uiThread;
    if (id == 7 && ++fastTicks == 3) {
      m_host->KillTimer(platform::kDialogWindow, 7);
      // Long enough for several more ticks of timer 7, had it survived.
      m_host->SetTimer(platform::kDialogWindow, 8, 200);
    } else if (id == 8) {
      m_host->EndDialog(platform::kIdCancel);
    }
  };
  dialog.onInit = [&] { m_host->SetTimer(platform::kDialogWindow, 7, 20); };
  m_host->RunModal(SetupLoaderDialogTemplate(), dialog);
  EXPECT_EQ(fastTicks, 3);
  EXPECT_TRUE(allOnUiThread);
}

TEST_F(GtkHostTest, UiThreadPaintsARedrawnControlAndPumpedChangesAtOnce) {
  // The dialog's thread may block right after (the cancel wait sleeps): what it has set must
  // be on the screen by then, not at a frame that comes too late.
  RecordingDialog dialog;
  int draws = 0;
  std::vector<int> drawsAfter;
  dialog.onMessage = [&](unsigned) {
    GtkWidget* status = gtk_bin_get_child(GTK_BIN(Host().WidgetOf(IDC_STATUS)));
    g_signal_connect(status, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) {
                       ++*static_cast<int*>(count);
                       return FALSE;
                     }),
                     &draws);
    m_host->SetText(IDC_STATUS, "Aborting...");
    m_host->Redraw(IDC_STATUS);
    drawsAfter.push_back(draws);
    m_host->SetText(IDC_STATUS, "Aborting twice...");
    m_host->PumpMessages();
    drawsAfter.push_back(draws);
  };
  RunWithDriver(dialog, [&] {
    WaitMapped();
    m_host->PostMessage(WM_SETUP_DONE, 0, 0);
    EXPECT_TRUE(UiEventually([&] { return drawsAfter.size() == 2; }));
    m_host->EndDialog(platform::kIdCancel);
  });
  ASSERT_EQ(drawsAfter.size(), 2U);
  EXPECT_EQ(drawsAfter[0], 1);
  EXPECT_EQ(drawsAfter[1], 2);
}

}  // namespace
