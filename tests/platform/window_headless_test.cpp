/*
 * Drives HeadlessHost, a host for dialog templates without windows, from the test thread and from
 * worker threads. RecordingDialog turns each callback into a string, so the order of commands,
 * messages, timers and destruction can be compared, and the host keeps each control's state and
 * history for the checks. A worker's calls that set control state wait until the pumping thread
 * handles them, unless the host is built with LatestValueWins, and posts keep their order among
 * them. After Close, such calls return at once.
 */
#include "platform/window/headless/window_headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/bounded_thread.h"
#include "tests/support/fake_clock.h"
#include "tests/support/status_dialog.h"

namespace {

using platform::HeadlessHost;
using platform::Window;

using kestrel::test::StatusDialog;

constexpr platform::ControlId kStatus = kestrel::test::kStatusId;
constexpr platform::ControlId kProgress = kestrel::test::kProgressId;

// Records callbacks only; message arguments are dropped, so events are compared by message number.
struct RecordingDialog : platform::DialogHandler {
  std::vector<std::string> events;
  void OnCommand(platform::ControlId control) override { events.push_back("command " + std::to_string(control)); }
  void OnMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    events.push_back("message " + std::to_string(message));
  }
  void OnTimer(unsigned id) override { events.push_back("timer " + std::to_string(id)); }
  void OnDestroy() override { events.push_back("destroy"); }
};

TEST(HeadlessHostTest, WorkerSendsWaitForThePumpAndArriveInOrderWithPosts) {
  HeadlessHost host;
  RecordingDialog dialog;
  host.Open(StatusDialog({.caption = "Caption", .status = "status", .cancel = true}), dialog);
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    const Window status(&host, kStatus);
    status.SetWindowText("one");
    host.PostMessage(platform::kUserMessage + 1, 0, 0);
    status.SetWindowText("two");
    host.SetProgressPos(kProgress, 40);
    finished = true;
  });
  while (!finished) host.PumpMessages();
  worker.join();
  const auto& state = host.Control(kStatus);
  EXPECT_EQ(state.textHistory, (std::vector<std::string>{"one", "two"}));
  // 1025 is kUserMessage + 1 and is the only event, because text and progress changes go to the
  // controls and not to the dialog.
  EXPECT_EQ(dialog.events, std::vector<std::string>{"message 1025"});
  EXPECT_EQ(host.Control(kProgress).progressPos, 40);
}

TEST(HeadlessHostTest, LatestValueWinsBetweenAWorkersPosts) {
  // In this mode a worker's updates do not wait, and repeated progress positions collapse to the
  // last one set before a pump.
  HeadlessHost host(HeadlessHost::Updates::LatestValueWins);
  RecordingDialog dialog;
  host.Open(StatusDialog({.caption = "Caption", .status = "status", .cancel = true}), dialog);
  kestrel::test::BoundedThread worker([&] {
    for (int i = 1; i <= 1000; ++i) host.SetProgressPos(kProgress, i);
    host.PostMessage(platform::kUserMessage + 1, 0, 0);
  });
  // Nobody pumped: the worker must not have waited.
  EXPECT_TRUE(worker.JoinWithin(std::chrono::seconds(5), [&] { host.PumpMessages(); }));
  host.PumpMessages();
  // Of the 1000 positions, only the last is kept.
  EXPECT_EQ(host.Control(kProgress).progressHistory, std::vector<int>{1000});
  EXPECT_EQ(dialog.events, std::vector<std::string>{"message 1025"});
}

TEST(HeadlessHostTest, SendToAClosedDialogReturnsAtOnce) {
  HeadlessHost host;
  RecordingDialog dialog;
  host.Open(StatusDialog({.caption = "Caption", .status = "status", .cancel = true}), dialog);
  // Closing calls OnDestroy and leaves later sends with nothing to serve them.
  host.Close();
  EXPECT_EQ(dialog.events, std::vector<std::string>{"destroy"});
  kestrel::test::BoundedThread worker([&] {
    Window(&host, kStatus).SetWindowText("late");
    host.MessageBox("text", "caption", 0);
  });
  // Nobody pumps: the sends must return at once.
  EXPECT_TRUE(worker.JoinWithin(std::chrono::seconds(5), [&] { host.PumpMessages(); }));
  // The late text was dropped, so the template's text remains.
  EXPECT_EQ(host.Control(kStatus).text, "status");
  EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST(HeadlessHostTest, PumpReturnsFalseOnQuitAndTimersFireWhenDue) {
  // Time comes from the fake clock, so the 700 ms timer is not due until Advance(700).
  kestrel::test::FakeClock clock;
  HeadlessHost host;
  RecordingDialog dialog;
  host.Open(StatusDialog({.caption = "Caption", .status = "status", .cancel = true}), dialog);
  host.SetTimer(platform::kDialogWindow, 1, 700);
  EXPECT_TRUE(host.PumpMessages());
  EXPECT_TRUE(dialog.events.empty());
  clock.Advance(700);
  EXPECT_TRUE(host.PumpMessages());
  EXPECT_EQ(dialog.events, std::vector<std::string>{"timer 1"});
  host.PostQuitMessage(0);
  // A posted quit makes one pump return false and records its code; the next pump returns true
  // again.
  EXPECT_FALSE(host.PumpMessages());
  EXPECT_EQ(host.QuitCode(), 0);
  EXPECT_TRUE(host.PumpMessages());
}

TEST(HeadlessHostTest, ControlsComeFromTheTemplateAndMissingOnesAreNull) {
  HeadlessHost host;
  RecordingDialog dialog;
  host.Open(StatusDialog({.caption = "Caption", .status = "status", .cancel = true}), dialog);
  const Window self(&host, platform::kDialogWindow);
  EXPECT_EQ(self.GetWindowText(), "Caption");
  EXPECT_TRUE(self.GetDlgItem(kStatus));
  // 4242 is not in the template, so no control is found.
  EXPECT_FALSE(self.GetDlgItem(4242));
  host.Click(platform::kIdCancel);
  // "command 2" is kIdCancel's id, as the expectation reads.
  EXPECT_EQ(dialog.events, std::vector<std::string>{"command 2"});
  host.Enable(platform::kIdCancel, false);
  // A disabled button ignores the click, so there is still one event.
  host.Click(platform::kIdCancel);
  EXPECT_EQ(dialog.events.size(), 1U);
}

}  // namespace
