/*
 * Resolves the XDG base directories from the environment. A single-directory variable is used when
 * it starts with '/', else HOME plus a fixed suffix, else an empty string. A list variable keeps
 * only its absolute colon-separated entries and falls back to built-in defaults when none remain.
 * CurrentDesktops splits its variable the same way and lowercases ASCII letters, and ReadSmallFile
 * takes a whole regular file only when its size is within a bound.
 */
#include "platform/xdg/xdg.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace platform::xdg {
namespace {

// Relative entries are to be ignored, as the convention says.
std::vector<std::string> AbsoluteEntries(std::string_view list) {
  // Splits on ':' and drops empty and relative pieces. Example: "/a::rel:/b" keeps "/a" and "/b",
  // then stops at the last piece because no colon is left.
  std::vector<std::string> entries;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (entry.starts_with('/')) entries.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return entries;
}

std::string HomeDirectory(const char* variable, const char* underHome) {
  // A relative or unset variable falls back to HOME, and a relative or unset HOME gives empty, so
  // no relative path is ever returned.
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return std::string(home) + "/" + underHome;
}

std::vector<std::string> Directories(const char* variable, const char* defaults) {
  const char* value = std::getenv(variable);
  // An unset variable, or one with no absolute entries, yields the defaults.
  std::vector<std::string> entries = AbsoluteEntries(value ? value : "");
  return entries.empty() ? AbsoluteEntries(defaults) : entries;
}

}  // namespace

std::string ConfigHome() { return HomeDirectory("XDG_CONFIG_HOME", ".config"); }
std::string DataHome() { return HomeDirectory("XDG_DATA_HOME", ".local/share"); }
std::string StateHome() { return HomeDirectory("XDG_STATE_HOME", ".local/state"); }
std::string CacheHome() { return HomeDirectory("XDG_CACHE_HOME", ".cache"); }
std::vector<std::string> ConfigDirs() { return Directories("XDG_CONFIG_DIRS", "/etc/xdg"); }
std::vector<std::string> DataDirs() { return Directories("XDG_DATA_DIRS", "/usr/local/share:/usr/share"); }

std::vector<std::string> CurrentDesktops() {
  std::vector<std::string> desktops;
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view list = value ? value : "";
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    std::string desktop(list.substr(0, colon));
    for (char& c : desktop) {
      // Only ASCII letters change; other bytes pass as they are, and the empty pieces that "::"
      // makes are skipped.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!desktop.empty()) desktops.push_back(std::move(desktop));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return desktops;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  std::error_code error;
  // Not a pipe or a device: opening one could block or never end.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  // A size that cannot be read, or one above maxBytes, gives nothing; a maxBytes of 0 admits only
  // empty files.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > maxBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string content;
  content.resize(static_cast<std::size_t>(size));
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  // gcount trims the buffer when the file shrank after its size was taken.
  content.resize(static_cast<std::size_t>(file.gcount()));
  // A file that grew meanwhile is read only as far as its size allowed: it is not taken.
  if (file.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return content;
}

}  // namespace platform::xdg
