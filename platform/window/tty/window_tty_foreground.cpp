// The terminal host lends its terminal to a program started in its foreground.
#include <sys/wait.h>

#include <string>

#include "platform/clock.h"
#include "platform/window/tty/window_tty_host.h"

namespace platform {
namespace {

std::string EndReport(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return "The setup package was ended by signal " + std::to_string(WTERMSIG(waitStatus)) + ".\n";
  return "The setup package ended with exit status " + std::to_string(WEXITSTATUS(waitStatus)) + ".\n";
}

}  // namespace

// A send: the status line is out and ended before the program writes its first byte.
void TerminalHost::Lend() {
  m_ui.Send([this] {
    m_output.Flush(TheClock().SteadyMilliseconds());
    m_output.EndStatusLine();
    m_lent = true;
  });
}

void TerminalHost::Returned(std::optional<int> waitStatus) {
  m_ui.Post([this, waitStatus] {
    m_lent = false;
    if (waitStatus) m_output.Print(EndReport(*waitStatus));
    StatusChanged(true);
  });
}

}  // namespace platform
