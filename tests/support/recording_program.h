// Stand-in programs for tests that start real processes: a script that appends its arguments
// to a record file, one run after another.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

class RecordingProgram {
 public:
  using Run = std::vector<std::string>;

  // Writes an executable script called `name` into `directory` that ends with `exitStatus`;
  // its record lies beside it. A second one of the same name replaces the script and shares
  // the record.
  RecordingProgram(const std::string& directory, const std::string& name, int exitStatus = 0);

  [[nodiscard]] const std::string& Path() const { return m_path; }
  // The runs recorded completely so far, each its arguments without the program's name.
  [[nodiscard]] std::vector<Run> Runs() const;
  // Waits (bounded) until `count` runs have been recorded; returns the runs recorded by then.
  std::vector<Run> WaitForRuns(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::string m_path;
  std::string m_record;
};

// Polls `done` until it holds or `timeout` has passed; returns its last value. For events
// that happen in another process, where nothing can be waited on directly.
template <typename Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kestrel::test
