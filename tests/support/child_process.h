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
  // Starts `program` with `arguments` and exactly the environment `environment`; standard
  // input is a pipe, standard output and error are collected together.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment);
  // Kills the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void WriteInput(const std::string& text);
  void CloseInput();
  void Signal(int signal);

  // Collects output until `text` appears in it or the time has passed; true when it did.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The exit status (or 128 + signal), or nothing when the child still runs after `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  [[nodiscard]] const std::string& Output() const { return m_output; }

 private:
  void ReadOutput(int timeoutMs);

  pid_t m_pid = -1;
  int m_input = -1;
  int m_outputFd = -1;
  std::string m_output;
  std::optional<int> m_status;
};

}  // namespace kestrel::test
