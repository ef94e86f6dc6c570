/*
 * Starts a program either on a new pseudo-terminal or with pipes, keeps the parent's ends as
 * m_input and m_outputFd, and gathers what is read into m_output. WaitForOutput and WaitForExit
 * read in short polled steps against a steady-clock deadline; WaitForExit stores the reaped status
 * in m_status, which the destructor checks before killing the child.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrel::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, Streams streams)
    : m_streams(streams) {
  // argv[0] is the program path; argv and envp point into the two string vectors, which must
  // outlive the start calls below.
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argvStrings.size() + 1);
  for (std::string& argument : argvStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  envStrings.reserve(environment.size());
  for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  if (streams == Streams::kTerminal) {
    StartOnTerminal(program, argv.data(), envp.data());
  } else {
    StartWithPipes(program, argv.data(), envp.data());
  }
}

// Between fork and exec only async-signal-safe calls: the test's servers run threads.
void ChildProcess::StartOnTerminal(const std::string& program, char* const* argv, char* const* envp) {
  winsize size{24, 80, 0, 0};
  int master = -1;
  // The child gets the terminal's other side as its standard streams and controlling terminal; the
  // parent gets the master.
  m_pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (m_pid < 0) throw std::runtime_error("forkpty");
  // If execve fails the child leaves with status 127 through _exit, which runs none of the copied
  // process's exit handlers.
  if (m_pid == 0) {
    ::execve(program.c_str(), argv, envp);
    ::_exit(127);
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  m_outputFd = master;
  // A separate descriptor for input lets the destructor close m_input and m_outputFd
  // independently, as with pipes.
  m_input = ::fcntl(master, F_DUPFD_CLOEXEC, 0);
}

void ChildProcess::StartWithPipes(const std::string& program, char* const* argv, char* const* envp) {
  int input[2];
  int output[2];
  // Close-on-exec keeps these ends out of the child; the dup2 actions give it plain copies as
  // standard input, output and error.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  const int error = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // With the child's ends closed here, the child sees end of input when m_input closes, and reads
  // of m_outputFd end once the child's copies are gone.
  m_input = input[1];
  m_outputFd = output[0];
  if (error != 0) {
    ::close(m_input);
    ::close(m_outputFd);
    throw std::runtime_error("cannot start " + program);
  }
}

ChildProcess::~ChildProcess() {
  // Only a child not yet reaped by WaitForExit is killed, and waitpid then reaps it.
  if (!m_status) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  if (m_input >= 0) ::close(m_input);
  ::close(m_outputFd);
}

void ChildProcess::WriteInput(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(m_input, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void ChildProcess::CloseInput() {
  if (m_streams == Streams::kTerminal) {
    // Ctrl-D is the terminal's end-of-input character; the master stays open so output can still
    // be read.
    WriteInput("\x04");
    return;
  }
  if (m_input >= 0) ::close(m_input);
  m_input = -1;
}

void ChildProcess::Signal(int signal) { ::kill(m_pid, signal); }

void ChildProcess::ReadOutput(int timeoutMs) {
  pollfd entry{m_outputFd, POLLIN, 0};
  // A timeout of 0 only checks for ready data; at most one read of 4096 bytes follows.
  if (::poll(&entry, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  const ssize_t got = ::read(m_outputFd, buffer, sizeof buffer);
  if (got > 0) m_output.append(buffer, static_cast<std::size_t>(got));
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (m_output.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    ReadOutput(static_cast<int>(std::min<long long>(left.count(), 100)));
  }
  return true;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!m_status) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // A child killed by SIGKILL (9) gives 137.
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Reading while waiting keeps a child that writes a lot from blocking on a full pipe or
    // terminal.
    ReadOutput(20);
  }
  // Whatever the child wrote last.
  for (int i = 0; i < 50; ++i) {
    const std::size_t before = m_output.size();
    ReadOutput(0);
    if (m_output.size() == before) break;
  }
  return m_status;
}

}  // namespace kestrel::test
