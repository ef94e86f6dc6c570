/*
 * Turns the server list text into a vector that holds each mirror prefix as many times as its
 * weight digit. It then hands out one prefix per call, picked by the clock value, and removes
 * every copy of that prefix, so each prefix is handed out at most once.
 */
#include "setup/mirror_list.h"

#include <algorithm>

#include "platform/clock.h"

namespace {
const char kPackageName[] = "Setup_FREE.exe";
const char kHttpScheme[] = "http://";

// A first character that is not a digit gives weight 0, so that line adds no entry.
int WeightOf(char first) { return first >= '0' && first <= '9' ? first - '0' : 0; }
}  // namespace

CMirrorList::CMirrorList(const std::string& strServerList) { ParseServerList(strServerList); }

void CMirrorList::ParseServerList(const std::string& strServerList) {
  m_arrMirrors.clear();
  std::string::size_type start = 0;
  for (;;) {
    const auto lineFeed = strServerList.find('\n', start);
    if (lineFeed == std::string::npos) return;
    std::string line = strServerList.substr(start, lineFeed - start);
    start = lineFeed + 1;
    if (line.find(kHttpScheme) == std::string::npos) return;
    std::erase(line, '\r');
    const int weight = WeightOf(line[0]);
    const std::string prefix = line.size() > 2 ? line.substr(2) : std::string();
    m_arrMirrors.insert(m_arrMirrors.end(), weight, prefix);
  }
}

std::string CMirrorList::GetNextUrl() {
  if (m_arrMirrors.empty()) return {};
  const auto seconds = static_cast<std::size_t>(platform::TheClock().LocalSecondsField());
  const std::string chosen = m_arrMirrors[seconds % m_arrMirrors.size()];
  RemoveMirror(chosen);
  return chosen + kPackageName;
}

void CMirrorList::RemoveMirror(const std::string& strPrefix) { std::erase(m_arrMirrors, strPrefix); }
