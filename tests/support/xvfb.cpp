/*
 * Starts a private Xvfb server in a child process and learns its display number through a pipe,
 * passing the pipe's write end to -displayfd. The constructor blocks until the server reports the
 * number or the start timeout passes; Display stays empty on every failure. The destructor stops
 * and reaps the child.
 */
#include "tests/support/xvfb.h"

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kestrel::test {
namespace {

constexpr int kStartTimeoutMilliseconds = 10000;

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without PATH, the usual system folders are searched.
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    std::string candidate = std::string(rest.substr(0, colon)) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace

bool Xvfb::Installed() { return !FindOnPath("Xvfb").empty(); }

Xvfb::Xvfb() {
  const std::string program = FindOnPath("Xvfb");
  if (program.empty()) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  // Xvfb writes its display number to this descriptor, which the child inherits across exec.
  const std::string fd = std::to_string(fds[1]);
  m_pid = fork();
  if (m_pid == 0) {
    // The server goes with this process even when it is killed without running destructors.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
          "-noreset", static_cast<char*>(nullptr));
    // Reached only when exec fails; the parent then reads end of file and gets no display.
    _exit(127);
  }
  // The parent closes its write end so that a child that dies gives end of file instead of a wait
  // until the timeout.
  close(fds[1]);
  if (m_pid < 0) {
    close(fds[0]);
    return;
  }
  // The server writes its display number and a newline once it accepts connections.
  std::string number;
  pollfd readable{fds[0], POLLIN, 0};
  // Each character may take up to the full timeout; a timeout, an error or end of file ends the
  // loop.
  while (poll(&readable, 1, kStartTimeoutMilliseconds) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) m_display = ":" + number;
}

Xvfb::~Xvfb() {
  // Nothing was started when fork failed or the program was missing.
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int status = 0;
  // Waiting reaps the child, so no zombie is left behind.
  waitpid(m_pid, &status, 0);
}

}  // namespace kestrel::test
