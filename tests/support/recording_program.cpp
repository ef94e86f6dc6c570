#include "tests/support/recording_program.h"

#include <filesystem>
#include <fstream>

#include "tests/support/sandbox.h"

namespace kestrel::test {
namespace {

constexpr const char* kEndOfRun = "--end of run--";

}  // namespace

RecordingProgram::RecordingProgram(const std::string& directory, const std::string& name, int exitStatus)
    : m_path(directory + "/" + name), m_record(directory + "/" + name + ".record") {
  // Builtins only, so that it runs with PATH reduced to the test's own folder. The record is
  // appended in one write, so that runs at the same time do not mix their lines.
  const std::string script = "#!/bin/sh\nrun=\nfor a in \"$@\"; do run=\"$run$a\n\"; done\n"
                             "printf '%s%s\\n' \"$run\" '" + std::string(kEndOfRun) + "' >> '" + m_record + "'\n" +
                             "exit " + std::to_string(exitStatus) + "\n";
  std::ofstream(m_path, std::ios::binary | std::ios::trunc) << script;
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
}

std::vector<RecordingProgram::Run> RecordingProgram::Runs() const {
  std::vector<Run> runs;
  Run current;
  const std::string text = Sandbox::Read(m_record);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (line == kEndOfRun) {
      runs.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(std::move(line));
    }
  }
  return runs;
}

std::vector<RecordingProgram::Run> RecordingProgram::WaitForRuns(std::size_t count,
                                                                 std::chrono::milliseconds timeout) const {
  Eventually([&] { return Runs().size() >= count; }, timeout);
  return Runs();
}

}  // namespace kestrel::test
