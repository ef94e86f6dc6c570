/*
 * Descriptor plumbing for the terminal host. UniqueFd closes what it owns, and WriteAll loops over
 * partial writes. WakePipe and the signal pipe both turn events into readable bytes that the UI
 * thread's poll waits on. LineReader takes one byte per poll-ready read. The signal handler only
 * stores an atomic flag and writes one byte; Take drains the pipe before swapping the flag, so a
 * signal racing the drain still reports true. The previous signal actions live in file statics,
 * hence one CancelSignals at a time.
 */
#include "platform/window/tty/window_tty_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

namespace platform::tty {
namespace {

// Stays -1 until SignalPipe runs; a handler's write to -1 then fails and only the flag records the
// signal.
std::atomic<int> g_signalWriteFd{-1};
std::atomic<bool> g_signalled{false};

// errno is restored because the write may change it under whatever code the signal interrupted.
extern "C" void OnCancelSignal(int /*signal*/) {
  const int savedErrno = errno;
  g_signalled.store(true);
  const char byte = 's';
  [[maybe_unused]] const ssize_t ignored = ::write(g_signalWriteFd.load(), &byte, 1);
  errno = savedErrno;
}

// Made once and never closed: a handler may be running on another thread at any moment, and
// must never write into a descriptor that has since been reused.
const int* SignalPipe() {
  // Initialised once; if pipe2 throws, the static stays uninitialised and the next call tries
  // again.
  static const int* const fds = [] {
    static int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    g_signalWriteFd.store(pipeFds[1]);
    return pipeFds;
  }();
  return fds;
}

// Restored by the destructor; being file statics, a second live object would overwrite the first's
// saved actions.
struct sigaction g_previousInterrupt {};
struct sigaction g_previousTerminate {};

// Stops at an empty pipe because both pipes are O_NONBLOCK: read fails with EAGAIN instead of
// blocking.
void DrainFd(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (m_fd >= 0) ::close(m_fd);
}

// Closes its own descriptor before taking the other's; self-assignment changes nothing.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.Release();
  }
  return *this;
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

void WriteAll(int fd, std::string_view bytes) {
  if (fd < 0) return;  // a host without output
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A zero-byte write or any error other than EINTR drops the rest.
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

int TerminalColumns(int fd) {
  winsize size{};
  // Falls back to 80 when the ioctl fails, as on a pipe, or reports zero columns.
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

WakePipe::WakePipe() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  m_read = UniqueFd(fds[0]);
  m_write = UniqueFd(fds[1]);
}

void WakePipe::Notify() {
  // Only the first Notify since the last Drain writes, so the pipe does not fill with wake-up
  // bytes.
  if (m_notified.exchange(true)) return;
  const char byte = 'w';
  [[maybe_unused]] const ssize_t ignored = ::write(m_write.Get(), &byte, 1);
}

// Emptied before the flag is cleared: a wake-up after this writes again, and one before it
// came with work that the caller serves next.
void WakePipe::Drain() {
  DrainFd(m_read.Get());
  m_notified.store(false);
}

CancelSignals::CancelSignals() {
  SignalPipe();
  // Discards a flag or bytes left by an earlier object.
  Take();
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  // Other threads' blocking calls carry on; the UI thread's poll wakes through the pipe.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_previousInterrupt);
  ::sigaction(SIGTERM, &action, &g_previousTerminate);
}

CancelSignals::~CancelSignals() {
  ::sigaction(SIGINT, &g_previousInterrupt, nullptr);
  ::sigaction(SIGTERM, &g_previousTerminate, nullptr);
}

int CancelSignals::ReadFd() { return SignalPipe()[0]; }

bool CancelSignals::Take() {
  DrainFd(ReadFd());
  return g_signalled.exchange(false);
}

LineReader::Result LineReader::Read(int fd, std::string& line) {
  // Once ended, every later call is Ended without touching the descriptor.
  if (m_ended) return Result::Ended;
  for (;;) {
    pollfd input{fd, POLLIN, 0};
    // Zero timeout: polls without waiting.
    const int ready = ::poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Result::Waiting;
    char byte = 0;
    // A poll error counts as a failed read and so ends the input.
    const ssize_t count = ready < 0 ? -1 : ::read(fd, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) return Result::Waiting;
      continue;
    }
    const bool lineEnded = count == 1 && byte == '\n';
    if (count == 1 && !lineEnded) {
      // Bytes past kMaxLine are still read up to the line break but dropped: 5000 characters then
      // "\n" give a 4096-character line with Truncated() true.
      if (m_partial.size() < kMaxLine) {
        m_partial += byte;
      } else {
        m_overlong = true;
      }
      continue;
    }
    // At end of input or an error, a pending partial or overlong line is returned as a Line; the
    // next call returns Ended.
    if (!lineEnded) {
      m_ended = true;
      if (m_partial.empty() && !m_overlong) return Result::Ended;
    }
    if (!m_partial.empty() && m_partial.back() == '\r') m_partial.pop_back();
    line = std::move(m_partial);
    m_partial.clear();
    // The overlong mark moves to this line and is cleared for the next one.
    m_truncated = std::exchange(m_overlong, false);
    return Result::Line;
  }
}

}  // namespace platform::tty
