#include "tests/support/thread_state.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace kestrel::test {

pid_t CurrentThreadId() { return ::gettid(); }

bool Asleep(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "tid (name) state ...": the name may hold spaces and parentheses, the state follows the last ")".
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

}  // namespace kestrel::test
