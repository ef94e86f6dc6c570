/*
 * Runs TerminalHost, which stands in for the dialog window on a terminal, against a miniature of
 * the program's status dialog. Output goes to a file or a pipe, where each text is printed as a
 * plain line, or to a pseudo-terminal, where one line is redrawn in place with a progress bar.
 * Input comes from a pipe or a pseudo-terminal and is read when the dialog offers Save or closing;
 * a line then becomes the save path or the answer to a question. Dialog starts its worker from
 * OnInitDialog and joins it after RunModal returns, while Pipe, Pty and Collector play the user's
 * side. Ctrl-C and SIGTERM become Cancel.
 */
#include "platform/window/tty/window_tty_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/support/bounded_thread.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"
#include "tests/support/status_dialog.h"

namespace {

using kestrel::test::Sandbox;
using platform::ControlId;
using platform::TerminalHost;
using platform::tty::UniqueFd;

using kestrel::test::StatusDialog;

constexpr ControlId kStatus = kestrel::test::kStatusId;
constexpr ControlId kProgress = kestrel::test::kProgressId;
constexpr ControlId kSave = kestrel::test::kSaveId;
// The ids the host treats as status, progress and Save; every host in this file gets them.
constexpr platform::TerminalControls kControls{kStatus, kProgress, kSave};
constexpr ControlId kCancel = platform::kIdCancel;
// Dialog::OnMessage answers this by showing the finished look, after which the host reads a save
// path.
constexpr unsigned kSetupDone = platform::kUserMessage + 1;
// Posted by a test so that OfferClose is called from the dialog's message handler once RunModal
// runs.
constexpr unsigned kOfferClose = platform::kUserMessage + 2;
constexpr const char* kManualUrl = "http://www.quillon.example/reload.html";

// The program's dialog in miniature: a worker started by OnInitDialog, the finished look on
// kSetupDone, Save through the save dialog, Cancel that disables its button and ends.
struct Dialog : platform::DialogHandler {
  // Keeps a reference, so the host must outlive the Dialog.
  explicit Dialog(TerminalHost& h) : host(h) {}
  // Joins a worker that Run did not join; destroying a joinable std::thread would terminate the
  // program.
  ~Dialog() override {
    if (thread.joinable()) thread.join();
  }

  int Run() {
    // RunModal returns the code given to EndDialog, or -1 after a quit message, as
    // TimersFireInTheLoopAndAQuitEndsIt expects.
    const int result = host.RunModal(StatusDialog({.caption = "Quillon setup", .status = "Starting...", .cancel = true, .save = true}), *this);
    if (thread.joinable()) thread.join();  // the queue is closed: its sends return at once
    return result;
  }
  // onInit runs before the worker starts, so whatever it posts or sets up comes first.
  bool OnInitDialog() override {
    if (onInit) onInit();
    if (worker) thread = std::thread(worker);
    return true;
  }
  void OnMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
    // The finished look: a new status, the bar hidden and Save shown.
    if (message == kSetupDone) {
      host.SetText(kStatus, "Download complete!");
      host.Show(kProgress, false);
      host.Show(kSave, true);
    }
    if (onMessage) onMessage(message);
    // The status is read when the message is handled, which shows which of the worker's sends were
    // applied before this post.
    events.push_back("message " + std::to_string(message) + " with status " + host.GetText(kStatus));
  }
  void OnCommand(ControlId control) override {
    commands.push_back(control);
    // A save that yields no path leaves the dialog open so the host asks again; a path ends the
    // dialog with 1.
    if (control == kSave) {
      platform::SaveFileOptions options;
      options.defaultExtension = "exe";
      options.initialName = "Quillon_Setup_FREE.exe";
      saves.push_back(host.SaveFileDialog(options));
      if (saves.back()) host.EndDialog(1);
    } else if (control == kCancel) {
      host.Enable(kCancel, false);
      if (onCancel) onCancel();
      host.EndDialog(2);
    }
  }
  // Each timer fires once: it is killed and a quit is posted, so RunModal returns -1.
  void OnTimer(unsigned id) override {
    events.push_back("timer " + std::to_string(id));
    host.KillTimer(platform::kDialogWindow, id);
    host.PostQuitMessage(0);
  }
  void OnDestroy() override { events.push_back("destroy"); }

  TerminalHost& host;
  std::function<void()> onInit;
  std::function<void()> worker;    // on a thread of its own
  std::function<void()> onCancel;  // between disabling Cancel and ending
  std::function<void(unsigned)> onMessage;
  std::vector<ControlId> commands;
  // One entry per Save command: the chosen path, or nullopt when none was given.
  std::vector<std::optional<std::string>> saves;
  std::vector<std::string> events;
  std::thread thread;
};

// A pipe whose read end the host takes as input, while the test writes to the other end as the
// user.
struct Pipe {
  Pipe() {
    int fds[2];
    // O_CLOEXEC keeps both ends out of child processes, so no stray copy of the writing end holds
    // off the end of input.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read = UniqueFd(fds[0]);
    write = UniqueFd(fds[1]);
  }
  void Write(std::string_view bytes) const {
    ASSERT_EQ(::write(write.Get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // The typed text, or without one the end of input (the writing end closed).
  void Type(const std::optional<std::string>& typed) {
    if (typed) {
      Write(*typed);
    } else {
      // Replacing write closes the only writing end, so the reader gets end of input.
      write = UniqueFd();
    }
  }
  // The bytes still waiting in the pipe, which show how much the host has read; the result stays
  // -1 if the ioctl fails.
  [[nodiscard]] int Unread() const {
    int count = -1;
    ::ioctl(read.Get(), FIONREAD, &count);
    return count;
  }
  UniqueFd read;
  UniqueFd write;
};

// A pseudo-terminal: the host gets the terminal side, the test plays the user on the other.
// Output is not post-processed ("\n" stays "\n"), typed input is not echoed.
struct Pty {
  explicit Pty(unsigned short columns = 80) {
    master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[128];
    // grantpt and unlockpt must succeed before the terminal side can be opened by the name
    // ptsname_r gives.
    if (master.Get() < 0 || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
        ::ptsname_r(master.Get(), name, sizeof name) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminal = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios settings{};
    ::tcgetattr(terminal.Get(), &settings);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~ECHO;
    ::tcsetattr(terminal.Get(), TCSANOW, &settings);
    // 24 rows by the given columns; the redraw test keeps every frame under this width.
    const winsize size{24, columns, 0, 0};
    ::ioctl(terminal.Get(), TIOCSWINSZ, &size);
  }
  // Bytes written to the master side reach the host as typed input.
  void Type(std::string_view bytes) const {
    ASSERT_EQ(::write(master.Get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  UniqueFd master;
  UniqueFd terminal;
};

// Collects what arrives on `fd` on a thread of its own, until every writer is gone.
class Collector {
 public:
  // The thread starts in the initializer list; m_thread is the last member, so the mutex, text and
  // flag already exist when Run begins.
  explicit Collector(int fd) : m_thread([this, fd] { Run(fd); }) {}
  // Joining blocks until the read sees an end, so every writer must be closed before the Collector
  // is destroyed.
  ~Collector() { m_thread.join(); }
  // Waits (at most 10 s) until `text` has arrived.
  bool WaitFor(std::string_view text) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
      return m_text.find(text) != std::string::npos || m_ended;
    }) && m_text.find(text) != std::string::npos;
  }
  // Waits at most 10 s for the end of input, then returns whatever was collected.
  std::string All() {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_ended; });
    return m_text;
  }

 private:
  void Run(int fd) {
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      // A signal, such as those these tests raise, can interrupt read; the read is then retried.
      if (count < 0 && errno == EINTR) continue;
      std::lock_guard lock(m_mutex);
      if (count <= 0) {  // a pipe ends with 0, a pseudo-terminal with EIO
        m_ended = true;
        m_changed.notify_all();
        return;
      }
      m_text.append(buffer, static_cast<std::size_t>(count));
      m_changed.notify_all();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_text;
  bool m_ended = false;
  std::thread m_thread;
};

// Only text ended by a newline counts: "a\nb" gives {"a"}, and the unfinished tail is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Truncated on open, so each host in a loop starts with an empty file.
int OpenOutputFile(const Sandbox& sandbox) {
  return ::open(sandbox.File("output.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// A terminal host writing plain output to a file, its input an idle pipe.
struct HostWritingToAFile {
  [[nodiscard]] std::vector<std::string> OutputLines() const {
    return Lines(Sandbox::Read(sandbox.File("output.txt")));
  }

  Sandbox sandbox;
  UniqueFd output{OpenOutputFile(sandbox)};
  Pipe input;
  // Declared after the descriptors it uses, so it is built after them and destroyed before they
  // close.
  TerminalHost host{kManualUrl, kControls, output.Get(), input.read.Get()};
};

TEST(TerminalHostTest, PlainOutputPrintsEachTextOnceAndThinsOutTransferUpdates) {
  kestrel::test::FakeClock clock;
  HostWritingToAFile terminal;
  TerminalHost& host = terminal.host;
  Dialog dialog(host);
  dialog.worker = [&] {
    host.SetText(kStatus, "Connecting...");
    // The repeat of the same text is not printed again.
    host.SetText(kStatus, "Connecting...");
    host.SetText(kStatus, "Connected");
    // 1000 blocks over 10 seconds; each one shown at its own time (GetText waits for the UI
    // thread, which would otherwise take several blocks' updates in one frame).
    for (int block = 0; block < 1000; ++block) {
      // Ten fake ms per block: 1000 blocks span 10 s, so about one Read line a second is printed.
      clock.Advance(10);
      // block / 10 runs from 0 to 99, hence the final [99%].
      host.PostProgressPos(kProgress, block / 10);
      host.SetText(kStatus, "Read " + std::to_string((block + 1) * 2048) + " bytes (204.8 Kb/s)");
      host.GetText(kStatus);
    }
    // An empty text prints no line, as the count below shows.
    host.SetText(kStatus, "");
    host.PostMessage(kSetupDone, 0, 0);
    host.EndDialog(1);
  };
  EXPECT_EQ(dialog.Run(), 1);

  const std::vector<std::string> lines = terminal.OutputLines();
  ASSERT_GE(lines.size(), 5U);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"Quillon setup", "Starting...", "Connecting...", "Connected"}));
  std::vector<std::string> reads;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(reads),
               [](const std::string& line) { return line.starts_with("Read "); });
  EXPECT_GE(reads.size(), 10U);  // about one a second
  EXPECT_LE(reads.size(), 12U);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back(), "Read 2048000 bytes (204.8 Kb/s) [99%]");  // the final one always
  EXPECT_EQ(lines.back(), "Download complete!");
  // The four opening lines, the Read lines and the finished status; the empty text added nothing.
  EXPECT_EQ(lines.size(), 4 + reads.size() + 1);
}

TEST(TerminalHostTest, AWorkersUpdatesNeverWaitForTheTerminalLoop) {
  HostWritingToAFile terminal;
  TerminalHost& host = terminal.host;
  // Nobody runs the loop: an update that waited for it would hang here.
  std::thread worker([&] {
    for (int block = 1; block <= 1000; ++block) {
      host.SetText(kStatus, "Read " + std::to_string(block * 2048) + " bytes");
      host.SetText(kStatus, block % 2 == 0 ? "Receiving response..." : "Response received");
      host.SetProgressRange(kProgress, 0, 100);
      host.SetProgressPos(kProgress, block / 10);
      host.Redraw(kStatus);
    }
  });
  // Returning at all is the check.
  worker.join();
}

TEST(TerminalHostTest, AWorkersTransferUpdatesAreThinnedButEveryOtherTextIsPrinted) {
  HostWritingToAFile terminal;
  TerminalHost& host = terminal.host;
  Dialog dialog(host);
  dialog.worker = [&] {
    host.SetText(kStatus, "Connecting to host...");
    host.SetText(kStatus, "Resolving name for 127.0.0.1");
    // No fake clock here: the 20000 updates run in real time, and only the non-transfer texts and
    // the last Read text are checked.
    for (int block = 1; block <= 20000; ++block) {
      host.SetProgressRange(kProgress, 0, 100);
      host.SetProgressPos(kProgress, block / 200);
      host.SetText(kStatus, "Read " + std::to_string(block * 2048) + " bytes");
      host.Redraw(kStatus);
    }
    host.SetText(kStatus, "Closing connection");
    host.SetText(kStatus, "");
    host.PostMessage(kSetupDone, 0, 0);
    host.EndDialog(1);
  };
  EXPECT_EQ(dialog.Run(), 1);

  // Lines carry the bar as it stood when they were written: compare the texts.
  std::vector<std::string> texts;
  for (const std::string& line : terminal.OutputLines()) {
    // Drops the trailing " [NN%]" a line may carry.
    texts.push_back(line.ends_with("%]") ? line.substr(0, line.rfind(" [")) : line);
  }
  std::vector<std::string> others;
  std::copy_if(texts.begin(), texts.end(), std::back_inserter(others),
               [](const std::string& text) { return !text.starts_with("Read "); });
  EXPECT_EQ(others,
            (std::vector<std::string>{"Quillon setup", "Starting...", "Connecting to host...",
                                      "Resolving name for 127.0.0.1", "Closing connection", "Download complete!"}));
  // 20000 × 2048 = 40960000: the last Read text must be printed just before the next text, however
  // the updates were thinned.
  const auto closing = std::find(texts.begin(), texts.end(), "Closing connection");
  ASSERT_NE(closing, texts.begin());
  ASSERT_NE(closing, texts.end());
  EXPECT_EQ(*(closing - 1), "Read 40960000 bytes") << "the last transfer update always";
}

TEST(TerminalHostTest, TerminalOutputRedrawsOneLineInPlaceAndEndsIt) {
  kestrel::test::FakeClock clock;
  // Every frame must stay under 60 columns, although every Read text is over 80 characters.
  constexpr unsigned short kColumns = 60;
  Pty terminal(kColumns);
  const Pipe input;
  Collector collector(terminal.master.Get());
  {
    TerminalHost host(kManualUrl, kControls, terminal.terminal.Get(), input.read.Get());
    Dialog dialog(host);
    dialog.worker = [&] {
      // 1000 updates in one second, each wider than the terminal and shown at its own time.
      for (int block = 0; block < 1000; ++block) {
        clock.Advance(1);
        host.PostProgressPos(kProgress, block / 10);
        // 80 dots push each text past the terminal's width, so the host must cut it.
        host.SetText(kStatus, "Read " + std::to_string(block) + " bytes " + std::string(80, '.'));
        host.GetText(kStatus);
      }
      host.SetText(kStatus, "Done \x1b[2J\a ok \xe9");  // cp1252 e-acute
      host.EndDialog(1);
    };
    EXPECT_EQ(dialog.Run(), 1);
  }
  terminal.terminal = UniqueFd();  // hang up: the collector sees the end
  const std::string output = collector.All();

  // The caption is a line of its own; after it, each frame starts with '\r' to return to the
  // line's start.
  ASSERT_TRUE(output.starts_with("Quillon setup\n\r"));
  ASSERT_TRUE(output.ends_with("\x1b[K\n"));
  const std::string frames = output.substr(std::string("Quillon setup\n").size());
  EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 1) << "one line, ended once";
  std::vector<std::string> drawn;
  // Starts at 1 to skip the first '\r'; each piece runs to the next '\r' or to the end, so the
  // last piece keeps the closing newline.
  for (std::size_t start = 1, end; start <= frames.size(); start = end + 1) {
    end = std::min(frames.find('\r', start), frames.size());
    drawn.push_back(frames.substr(start, end - start));
  }
  EXPECT_GE(drawn.size(), 10U);
  // 1000 fake ms at one frame per 50 ms gives 20 frames, and the 5 allow for state changes.
  EXPECT_LE(drawn.size(), 1000U / 50 + 5) << "at most one frame per 50 ms, plus state changes";
  for (std::string frame : drawn) {
    ASSERT_TRUE(frame.starts_with("[")) << frame;
    const std::size_t clear = frame.find("\x1b[K");
    ASSERT_NE(clear, std::string::npos) << frame;
    frame.resize(clear);
    // Counts bytes that are not UTF-8 continuation bytes, so the two-byte e-acute counts as one
    // character.
    const auto characters = std::count_if(frame.begin(), frame.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_LT(characters, kColumns) << "never wraps: " << frame;
  }
  // A bar of 20 cells, then the percent right-aligned in three places.
  EXPECT_EQ(drawn.front(), "[--------------------]   0% Starting...\x1b[K");
  // 99% fills 19 of 20 cells (99 × 20 / 100 = 19.8, rounded down); ESC and BEL came out as spaces,
  // and the cp1252 byte came out as two-byte UTF-8.
  EXPECT_EQ(drawn.back(), "[###################-]  99% Done  [2J  ok \xc3\xa9\x1b[K\n");
  // Every ESC in the output must begin the line-clearing sequence, and there is one per frame.
  std::size_t escapes = 0;
  for (std::size_t at = output.find('\x1b'); at != std::string::npos; at = output.find('\x1b', at + 1)) {
    ++escapes;
    EXPECT_EQ(output.compare(at, 3, "\x1b[K"), 0) << "only our own escape sequence";
  }
  EXPECT_EQ(escapes, drawn.size());
}

TEST(TerminalHostTest, MessageBoxesPrintTheirTextAndErrorsTheManualDownloadUrl) {
  const Sandbox sandbox;
  const UniqueFd output(OpenOutputFile(sandbox));
  Pipe input;
  // Typed before the host starts; all 12 bytes must still be unread after both boxes.
  input.Write("typed ahead\n");
  TerminalHost host(kManualUrl, kControls, output.Get(), input.read.Get());
  Dialog dialog(host);
  std::vector<int> answers;
  int unread = 0;
  dialog.worker = [&] {
    answers.push_back(
        host.MessageBox("Setup could not be downloaded.\r\nTry again later.", "Kestrel", platform::msgbox::kIconError));
    answers.push_back(host.MessageBox("File saved!", "Quillon setup", platform::msgbox::kIconInformation));
    unread = input.Unread();
    host.EndDialog(1);
  };
  dialog.Run();

  EXPECT_EQ(answers, (std::vector<int>{platform::msgbox::kIdOk, platform::msgbox::kIdOk}));
  EXPECT_EQ(unread, 12) << "the input is no terminal: nothing waits for Enter";
  const std::string text = Sandbox::Read(sandbox.File("output.txt"));
  EXPECT_NE(text.find("Kestrel: Setup could not be downloaded.\nTry again later.\nManual download: " +
                      std::string(kManualUrl) + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Quillon setup: File saved!\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Manual download"), text.rfind("Manual download")) << "only the error box names the URL";
}

TEST(TerminalHostTest, OnATerminalMessageBoxesWaitForEnterAndCtrlCDismissesThemAndCancels) {
  const Pty user;
  Pipe output;
  Collector collector(output.read.Get());
  std::atomic<int> dismissed{0};
  std::thread helper;
  {
    // Output goes to a pipe and input comes from the pseudo-terminal, so the boxes wait for Enter.
    TerminalHost host(kManualUrl, kControls, output.write.Get(), user.terminal.Get());
    Dialog dialog(host);
    dialog.worker = [&] {
      host.MessageBox("First", "Kestrel", platform::msgbox::kIconError);
      ++dismissed;
      host.MessageBox("Second", "Kestrel", platform::msgbox::kIconError);
      ++dismissed;
    };
    // Goes on after a failed wait, so that the dialog ends either way.
    helper = std::thread([&] {
      EXPECT_TRUE(collector.WaitFor("Kestrel: First\nManual download: " + std::string(kManualUrl) +
                                    "\nPress Enter to continue."));
      EXPECT_EQ(dismissed, 0);
      // Enter dismisses the first box only.
      user.Type("\n");
      EXPECT_TRUE(collector.WaitFor("Kestrel: Second"));
      EXPECT_EQ(dismissed, 1);
      ::kill(::getpid(), SIGINT);
    });
    // The SIGINT while the second box waits dismisses it and cancels, so Run returns 2 with Cancel
    // as the only command.
    EXPECT_EQ(dialog.Run(), 2);
    EXPECT_EQ(dismissed, 2);
    EXPECT_EQ(dialog.commands, std::vector<ControlId>{kCancel});
  }
  helper.join();
  // Closing the pipe's writing end lets the Collector see the end.
  output.write = UniqueFd();
  EXPECT_TRUE(collector.All().ends_with("\n"));
}

TEST(TerminalHostTest, InputIsReadOnlyAfterCompletionAndALineIsThePathToSaveTo) {
  const Sandbox sandbox;
  sandbox.Write("existing.exe", "old");
  // HOME points at the sandbox, so "~" paths land in it.
  const kestrel::test::ScopedEnv home("HOME", sandbox.Path().c_str());
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string typed;
    std::string expected;
  };
  // Each line becomes a path: a relative name takes the current folder, a folder takes the offered
  // file name, "~" takes HOME, and a last part without an extension gets ".exe".
  const std::vector<Case> cases = {
      {sandbox.File("new.exe"), sandbox.File("new.exe")},
      {sandbox.File("existing.exe"), sandbox.File("existing.exe")},  // typing it was the confirmation
      {sandbox.File("crlf.exe") + "\r", sandbox.File("crlf.exe")},
      {"relative.exe", cwd + "/relative.exe"},
      {sandbox.Path(), sandbox.File("Quillon_Setup_FREE.exe")},
      {"~/home.exe", sandbox.File("home.exe")},
      {"~", sandbox.File("Quillon_Setup_FREE.exe")},
      {"~/", sandbox.File("Quillon_Setup_FREE.exe")},
      // A name without an extension gets the default one, as the window's chooser gives it.
      {sandbox.File("plain"), sandbox.File("plain.exe")},
      {"~/plain", sandbox.File("plain.exe")},
      {"relative", cwd + "/relative.exe"},
      {sandbox.File("installer.run"), sandbox.File("installer.run")},
      {sandbox.File("dotted.folder") + "/plain", sandbox.File("dotted.folder/plain.exe")},
      {"~user.exe", cwd + "/~user.exe"},  // another user's folder is not looked up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const UniqueFd output(OpenOutputFile(sandbox));
    Pipe input;
    // "next line\n" adds 10 bytes that must stay unread.
    input.Write(c.typed + "\n" + "next line\n");
    TerminalHost host(kManualUrl, kControls, output.Get(), input.read.Get());
    Dialog dialog(host);
    int unreadAtCompletion = -1;
    dialog.worker = [&] {
      // On input that is no terminal, a box before completion reads nothing.
      host.MessageBox("A box before completion reads nothing", "Kestrel", platform::msgbox::kIconError);
      unreadAtCompletion = input.Unread();
      host.PostMessage(kSetupDone, 0, 0);
    };
    EXPECT_EQ(dialog.Run(), 1);
    // At completion all the input is still waiting: the typed text, its newline and the 10 bytes.
    EXPECT_EQ(unreadAtCompletion, int(c.typed.size() + 1 + 10));
    // The line made the host choose Save, and the path it resolved is what SaveFileDialog
    // returned.
    EXPECT_EQ(dialog.commands, std::vector<ControlId>{kSave});
    EXPECT_EQ(dialog.saves, std::vector<std::optional<std::string>>{c.expected});
    EXPECT_EQ(input.Unread(), 10) << "only the line that was used is taken";
  }
}

TEST(TerminalHostTest, AnEmptyLineOrTheEndOfInputCloses) {
  const Sandbox sandbox;
  for (const std::optional<std::string>& typed :
       {std::optional<std::string>("\n"), std::optional<std::string>(" \t\n"), std::optional<std::string>()}) {
    SCOPED_TRACE(typed.value_or("(end of input)"));
    const UniqueFd output(OpenOutputFile(sandbox));
    Pipe input;
    input.Type(typed);
    TerminalHost host(kManualUrl, kControls, output.Get(), input.read.Get());
    Dialog dialog(host);
    dialog.worker = [&] { host.PostMessage(kSetupDone, 0, 0); };
    // Each one is Cancel, so Run ends with 2.
    EXPECT_EQ(dialog.Run(), 2);
    EXPECT_EQ(dialog.commands, std::vector<ControlId>{kCancel});
  }
}

// Nothing left but closing (no Save): any line, or the end of input, closes; nothing is read before.
TEST(TerminalHostTest, WhenOnlyClosingIsOfferedALineOrTheEndOfInputCloses) {
  const Sandbox sandbox;
  for (const std::optional<std::string>& typed :
       {std::optional<std::string>("\n"), std::optional<std::string>("a path\n"), std::optional<std::string>()}) {
    SCOPED_TRACE(typed.value_or("(end of input)"));
    const UniqueFd output(OpenOutputFile(sandbox));
    Pipe input;
    input.Type(typed);
    TerminalHost host(kManualUrl, kControls, output.Get(), input.read.Get());
    Dialog dialog(host);
    int unreadBeforeTheOffer = -1;
    // Posting makes OfferClose run from the message handler after RunModal has started.
    dialog.onInit = [&] { host.PostMessage(kOfferClose, 0, 0); };
    dialog.onMessage = [&](unsigned message) {
      if (message != kOfferClose) return;
      unreadBeforeTheOffer = input.Unread();
      host.OfferClose();
    };
    EXPECT_EQ(dialog.Run(), 2);
    // Nothing was read before the offer.
    EXPECT_EQ(unreadBeforeTheOffer, int(typed.value_or("").size()));
    EXPECT_EQ(dialog.commands, std::vector<ControlId>{kCancel});
    EXPECT_TRUE(dialog.saves.empty());
  }
  // On a terminal the user is told what closes.
  const Pty user;
  Pipe output;
  Collector collector(output.read.Get());
  {
    TerminalHost host(kManualUrl, kControls, output.write.Get(), user.terminal.Get());
    Dialog dialog(host);
    // On the pseudo-terminal, OfferClose prints the prompt the worker waits for.
    dialog.onInit = [&] { host.OfferClose(); };
    dialog.worker = [&] {
      EXPECT_TRUE(collector.WaitFor("Press Enter or Ctrl-D to close"));
      user.Type("\n");
    };
    EXPECT_EQ(dialog.Run(), 2);
    EXPECT_EQ(dialog.commands, std::vector<ControlId>{kCancel});
  }
  output.write = UniqueFd();
  EXPECT_NE(collector.All().find("Press Enter or Ctrl-D to close"), std::string::npos);
}

TEST(TerminalHostTest, OnATerminalReplacingAFileIsAskedFirst) {
  const Sandbox sandbox;
  const std::string existing = sandbox.Write("existing.exe", "old");
  const UniqueFd output(OpenOutputFile(sandbox));
  const Pty user;
  // All typed ahead: a terminal hands it over a line at a time.
  user.Type(existing + "\nn\n" + existing + "\n yes\n");
  TerminalHost host(kManualUrl, kControls, output.Get(), user.terminal.Get());
  Dialog dialog(host);
  dialog.worker = [&] { host.PostMessage(kSetupDone, 0, 0); };
  EXPECT_EQ(dialog.Run(), 1);

  // The first "n" declines, which gives no path and a second prompt; " yes", leading blank and
  // all, accepts.
  EXPECT_EQ(dialog.saves, (std::vector<std::optional<std::string>>{std::nullopt, existing}));
  const std::string text = Sandbox::Read(sandbox.File("output.txt"));
  // The question is asked each time the existing path is typed.
  const std::string question = existing + " already exists. Replace it? [y/N] ";
  EXPECT_NE(text.find(question), std::string::npos) << text;
  EXPECT_NE(text.find(question, text.find(question) + 1), std::string::npos) << text;
  EXPECT_NE(text.find("Path to save the setup package to"), std::string::npos) << text;
}

TEST(TerminalHostTest, CtrlCOrSigtermIsCancelOnceEvenWhenRepeatedWhileCancelling) {
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  for (const bool fromAnotherThread : {false, true}) {
    SCOPED_TRACE(fromAnotherThread ? "SIGTERM from another thread" : "SIGINT on the UI thread");
    HostWritingToAFile terminal;
    TerminalHost& host = terminal.host;
    Dialog dialog(host);
    if (fromAnotherThread) {
      // kill targets the process, so the signal may land on any thread; raise signals the calling
      // UI thread.
      dialog.worker = [] { ::kill(::getpid(), SIGTERM); };
    } else {
      dialog.onInit = [] { ::raise(SIGINT); };
    }
    // Signals repeated while Cancel is handled, with a pump to deliver whatever they queue, must
    // not bring a second Cancel.
    dialog.onCancel = [&] {
      ::raise(SIGINT);
      ::raise(SIGTERM);
      host.PumpMessages();
    };
    EXPECT_EQ(dialog.Run(), 2);
    EXPECT_EQ(dialog.commands, std::vector<ControlId>{kCancel});
  }
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handling is back";
}

TEST(TerminalHostTest, WorkerSendsAndPostsArriveInOrderAndSendsAfterTheEndReturnAtOnce) {
  HostWritingToAFile terminal;
  TerminalHost& host = terminal.host;
  Dialog dialog(host);
  dialog.worker = [&] {
    host.SetText(kStatus, "one");
    host.PostMessage(platform::kUserMessage + 5, 0, 0);
    host.SetText(kStatus, "two");
    host.PostProgressPos(kProgress, 40);
    host.EndDialog(7);
  };
  EXPECT_EQ(dialog.Run(), 7);
  // 1029 is kUserMessage + 5; "one" was applied before the post and "two" after it, and destroy is
  // the last event.
  EXPECT_EQ(dialog.events, (std::vector<std::string>{"message 1029 with status one", "destroy"}));

  kestrel::test::BoundedThread late([&] {
    host.SetText(kStatus, "late");
    // After the end, a box returns 0, the text reads empty and the control is gone.
    EXPECT_EQ(host.MessageBox("late", "Kestrel", platform::msgbox::kIconError), 0);
    EXPECT_EQ(host.GetText(kStatus), "");
    EXPECT_FALSE(host.HasControl(kStatus));
  });
  // Nobody serves the queue: the sends must return at once.
  EXPECT_TRUE(late.JoinWithin(std::chrono::seconds(5), [&] { host.PumpMessages(); }));
  const std::vector<std::string> lines = terminal.OutputLines();
  // The caption, the initial status, "one" and "two"; the late text added no line.
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"Quillon setup", "Starting...", "one"}));
  EXPECT_TRUE(lines[3].starts_with("two")) << lines[3];  // with the bar's position when it was applied by then
}

TEST(TerminalHostTest, TimersFireInTheLoopAndAQuitEndsIt) {
  HostWritingToAFile terminal;
  TerminalHost& host = terminal.host;
  Dialog dialog(host);
  // A real 20 ms timer: OnTimer kills it and posts a quit, so Run returns -1 and destroy follows
  // the timer.
  dialog.onInit = [&] { host.SetTimer(platform::kDialogWindow, 9, 20); };
  EXPECT_EQ(dialog.Run(), -1);
  EXPECT_EQ(dialog.events, (std::vector<std::string>{"timer 9", "destroy"}));
}

}  // namespace
