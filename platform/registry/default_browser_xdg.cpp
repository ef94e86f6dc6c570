/*
 * Finds the user's browser command on XDG desktops. $BROWSER is taken first. Otherwise the
 * mimeapps.list files are read in order, and the first listed http handler whose desktop entry is
 * found supplies its Exec line. That line's field codes are then turned into the "%1" form. The
 * key file reader and the unescaper work only on text already read into memory.
 */
#include "platform/registry/default_browser_xdg.h"

#include <cstdlib>
#include <vector>

#include "platform/xdg/xdg.h"

namespace platform {
namespace {

constexpr std::size_t kMaxKeyFileBytes = 1 << 20;
constexpr std::string_view kHttpHandler = "x-scheme-handler/http";

std::string_view Trim(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// The first value of `key` in `[group]` of a desktop key file (mimeapps.list, .desktop).
std::optional<std::string> KeyFileValue(std::string_view text, std::string_view group, std::string_view key) {
  bool inGroup = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('[')) {
      // A header switches groups only when it is exactly "[group]". Any other header ends the
      // group, so keys of a later group are not taken.
      inGroup = line.size() == group.size() + 2 && line.substr(1, group.size()) == group && line.ends_with(']');
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inGroup || line.starts_with('#') || equals == std::string_view::npos) continue;
    if (Trim(line.substr(0, equals)) == key) return std::string(Trim(line.substr(equals + 1)));
  }
  return std::nullopt;
}

std::string UnescapeKeyFileString(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that is the last character has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case '\\': text += '\\'; break;
      default:  // not this level's escape: the Exec quoting's own
        text += '\\';
        text += value[i];
    }
  }
  return text;
}

std::optional<std::string> CommandFromBrowserVariable() {
  const char* value = std::getenv("BROWSER");
  if (!value) return std::nullopt;
  const std::string_view list(value);
  std::string command(Trim(list.substr(0, list.find(':'))));
  if (command.empty()) return std::nullopt;
  // For example, BROWSER="firefox:lynx %s" gives firefox "%1", and "lynx %s" alone gives "lynx
  // %1". Only the s of each %s is overwritten.
  if (command.find("%s") == std::string::npos) return command + " \"%1\"";
  for (std::size_t at = 0; (at = command.find("%s", at)) != std::string::npos; at += 2) command[at + 1] = '1';
  return command;
}

std::optional<std::string> DesktopEntryExec(const std::string& desktopId) {
  // An id with a slash is refused, so the id names only a file directly inside an applications
  // folder.
  if (desktopId.empty() || desktopId.find('/') != std::string::npos) return std::nullopt;
  std::vector<std::string> folders{xdg::DataHome()};
  for (std::string& folder : xdg::DataDirs()) folders.push_back(std::move(folder));
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const auto entry = xdg::ReadSmallFile(folder + "/applications/" + desktopId, kMaxKeyFileBytes);
    if (!entry) continue;
    // The first entry found is the one in force, usable or not.
    const auto exec = KeyFileValue(*entry, "Desktop Entry", "Exec");
    if (!exec || exec->empty()) return std::nullopt;
    return UnescapeKeyFileString(*exec);
  }
  return std::nullopt;
}

// mimeapps.list files in the order the desktop consults them.
std::vector<std::string> MimeAppsLists() {
  std::vector<std::string> folders{xdg::ConfigHome()};
  for (std::string& folder : xdg::ConfigDirs()) folders.push_back(std::move(folder));
  const std::string dataHome = xdg::DataHome();
  // An empty data home stays empty and is skipped below, rather than becoming a root-level
  // applications path.
  folders.push_back(dataHome.empty() ? dataHome : dataHome + "/applications");
  for (const std::string& folder : xdg::DataDirs()) folders.push_back(folder + "/applications");

  const std::vector<std::string> desktops = xdg::CurrentDesktops();
  std::vector<std::string> lists;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    // Within each folder, each current desktop's own list comes before the generic one. For
    // example, with desktop gnome it reads .../gnome-mimeapps.list and then .../mimeapps.list.
    for (const std::string& desktop : desktops) lists.push_back(folder + "/" + desktop + "-mimeapps.list");
    lists.push_back(folder + "/mimeapps.list");
  }
  return lists;
}

std::optional<std::string> CommandFromDesktopDefault() {
  for (const std::string& list : MimeAppsLists()) {
    const auto text = xdg::ReadSmallFile(list, kMaxKeyFileBytes);
    if (!text) continue;
    const auto handlers = KeyFileValue(*text, "Default Applications", kHttpHandler);
    if (!handlers) continue;
    std::string_view ids = *handlers;
    while (!ids.empty()) {
      const std::size_t semicolon = ids.find(';');
      // Handlers are tried in listed order. An id whose desktop entry is missing or has no Exec
      // falls through to the next id, and a list where none is found falls through to the next
      // list.
      if (const auto exec = DesktopEntryExec(std::string(Trim(ids.substr(0, semicolon))))) {
        return CommandFromDesktopExec(*exec);
      }
      if (semicolon == std::string_view::npos) break;
      ids.remove_prefix(semicolon + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string CommandFromDesktopExec(std::string_view exec) {
  std::string command;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '%') {
      command += exec[i];
    } else if (i + 1 < exec.size()) {
      // For example, "firefox %u" becomes "firefox %1". %f, %i and other codes add nothing, and a
      // lone % at the end is dropped.
      const char code = exec[++i];
      if (code == 'u' || code == 'U') command += "%1";
      if (code == '%') command += '%';
    }
  }
  return std::string(Trim(command));
}

std::optional<std::string> DefaultBrowserCommand() {
  // $BROWSER wins even when a desktop default exists.
  if (auto command = CommandFromBrowserVariable()) return command;
  return CommandFromDesktopDefault();
}

}  // namespace platform
