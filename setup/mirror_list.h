// The server list as weighted mirror prefixes, handed out one distinct prefix at a time.
//
// Format: one mirror per line ("\n", an optional "\r" is dropped): a weight digit, one
// separator character, then the prefix. The first line without "http://" ends the list; text
// after the last line feed is ignored.
#pragma once

#include <string>
#include <vector>

class CMirrorList {
 public:
  explicit CMirrorList(const std::string& strServerList);
  virtual ~CMirrorList() = default;

  void ParseServerList(const std::string& strServerList);
  // Chooses an entry by the current second (seconds modulo the entry count, copies counted),
  // removes every copy of its prefix and returns prefix + "Setup_FREE.exe"; empty when no
  // mirror is left.
  std::string GetNextUrl();
  void RemoveMirror(const std::string& strPrefix);

  [[nodiscard]] const std::vector<std::string>& Mirrors() const { return m_arrMirrors; }

 private:
  std::vector<std::string> m_arrMirrors;
};
