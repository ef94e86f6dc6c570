// A program started by a test, with its standard input and output in the test's hands: for
// testing the built program as a user's shell would run it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::test {

class ChildProcess {
 public:
  enum class Streams {
    kPipes,     // standard input is a pipe; standard output and error are collected together
    kTerminal,  // all three are a new pseudo-terminal, the controlling terminal of the child's
                // own session, 80 columns wide, as a user's shell starts a program in it
  };

  // Starts `program` with `arguments` and exactly the environment `environment`.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, Streams streams = Streams::kPipes);
  // Kills the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void WriteInput(const std::string& text);
  // Ends the input: closes the pipe, or types Ctrl-D on the terminal.
  void CloseInput();
  void Signal(int signal);

  // Collects output until `text` appears in it or the time has passed; true when it did.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The exit status (or 128 + signal), or nothing when the child still runs after `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  [[nodiscard]] const std::string& Output() const { return m_output; }

 private:
  void StartWithPipes(const std::string& program, char* const* argv, char* const* envp);
  void StartOnTerminal(const std::string& program, char* const* argv, char* const* envp);
  void ReadOutput(int timeoutMs);

  Streams m_streams;

  pid_t m_pid = -1;
  int m_input = -1;
  int m_outputFd = -1;
  std::string m_output;
  std::optional<int> m_status;
};

}  // namespace kestrel::test
