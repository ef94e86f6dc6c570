// Setting one value in a registry file's text without disturbing anything else in it.
#include <cstdio>

#include "platform/registry/reg_file.h"

namespace platform::registry {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(kBlanks);
  return text.substr(start, end - start + 1);
}

// The name of a value line ("@" is ""), lower case; nothing for other lines.
std::optional<std::string> ValueLineName(std::string_view line) {
  // Escapes are undone loosely here: any character after a backslash is taken. A name this reads
  // differently from ParseRegFile shows up in the final check.
  if (line.starts_with('@')) return std::string();
  if (!line.starts_with('"')) return std::nullopt;
  std::string name;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '"') return LowerCase(name);
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    name += line[i];
  }
  return std::nullopt;
}

std::string QuotedName(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

bool StartsWithHeader(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  // With no line feed the length is huge, and substr stops at the end of the text.
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  line = Trim(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
  return line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00";
}

}  // namespace

std::optional<std::string> WithDwordValue(std::string_view text, std::string_view keyPath, std::string_view valueName,
                                          std::uint32_t value) {
  char dword[16];
  // Writes eight lower-case hex digits; for example, 300 gives dword:0000012c.
  std::snprintf(dword, sizeof dword, "dword:%08x", static_cast<unsigned>(value));
  // The file's own line ending is reused: CRLF if any line has one, else LF.
  const std::string newline = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const std::string valueLine = QuotedName(valueName) + "=" + dword + newline;
  std::string header = "[";  // appended, not "[" + ...: GCC 12 warns falsely on that at -O2 (-Wrestrict)
  header.append(keyPath).append("]").append(newline);
  // Text with only blanks and line breaks becomes a new file made of the header, a blank line, the
  // key's section and the value.
  if (Trim(text).find_first_not_of("\r\n") == std::string_view::npos) return "REGEDIT4" + newline + newline + header + valueLine;
  if (!StartsWithHeader(text)) return std::nullopt;

  const std::string key = LowerCase(keyPath);
  const std::string name = LowerCase(valueName);
  std::string edited;
  std::string section;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t lineFeed = text.find('\n', start);
    const std::size_t end = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
    const std::string_view line = text.substr(start, end - start);
    start = end;
    std::string_view content = Trim(line);
    while (content.ends_with('\n') || content.ends_with('\r')) content.remove_suffix(1);
    content = Trim(content);
    if (content.starts_with('[') && content.ends_with(']')) {
      section = LowerCase(content.substr(1, content.size() - 2));
    } else if (section == key && ValueLineName(content) == name) {
      continue;  // replaced below
    }
    edited.append(line);
  }
  if (!edited.empty() && !edited.ends_with('\n')) edited += newline;
  // If the file's last section is the target, the value is appended there. Otherwise a blank line
  // and a fresh header for the key come first, and the parser merges that header into any earlier
  // section of the same key.
  if (section != key) edited += newline + header;
  edited += valueLine;

  // Whatever the file's oddities, nothing but this one value may have changed.
  KeyMap expected = ParseRegFile(text);
  expected[key][name] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                         static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  // Any difference between the edited text's keys and the original's with only this value set
  // makes the edit refuse. One example is a name that the loose reader above matched differently.
  if (ParseRegFile(edited) != expected) return std::nullopt;
  return edited;
}

}  // namespace platform::registry
