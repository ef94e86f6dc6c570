#include "tools/publish/lint.h"

#include <map>
#include <string>
#include <vector>

#include "setup/mirror_list.h"
#include "setup/signed_block.h"

namespace publish {
namespace {

const char kPackageName[] = "Setup_FREE.exe";
constexpr std::size_t kChoosableEntries = 60;  // the loader chooses by the current second

// Drops carriage returns, so a CRLF line prints cleanly and compares equal to "*EOF*". A result
// over 100 characters is cut to 97 plus "...", giving 100.
std::string Shown(std::string_view line) {
  std::string shown;
  for (const char c : line) {
    if (c == '\r') continue;
    shown += c;
  }
  return shown.size() > 100 ? shown.substr(0, 97) + "..." : shown;
}

// Every warning passes through Warn, so the count always matches the warnings printed; Out is for
// plain report lines.
class Linter {
 public:
  explicit Linter(std::ostream& out) : m_out(out) {}

  void Warn(std::size_t line, const std::string& text) {
    m_out << "  warning: line " << line << ": " << text << "\n";
    ++m_warnings;
  }
  void Warn(const std::string& text) {
    m_out << "  warning: " << text << "\n";
    ++m_warnings;
  }
  [[nodiscard]] int Warnings() const { return m_warnings; }
  std::ostream& Out() { return m_out; }

 private:
  std::ostream& m_out;
  int m_warnings = 0;
};

// One mirror line as the loader reads it: its own parser, given just this line.
void LintMirrorLine(Linter& lint, std::size_t number, const std::string& line,
                    std::map<std::string, std::size_t>& firstLineOf, std::size_t& entries) {
  // The line feed is appended because a last line without one is ignored; without it this single
  // line would yield no mirror.
  const CMirrorList parsed(line + "\n");
  const std::string clean = Shown(line);
  const std::string prefix = clean.size() > 2 ? clean.substr(2) : std::string();
  const std::size_t weight = parsed.Mirrors().size();
  lint.Out() << "line " << number << ": weight " << weight << "  prefix \"" << prefix << "\"  fetches "
             << prefix + kPackageName << "\n";
  entries += weight;

  const char first = clean.empty() ? '\0' : clean[0];
  if (first < '0' || first > '9') {
    lint.Warn(number, std::string("the first character is not a weight digit: weight 0, this mirror is never used"));
  } else if (first == '0') {
    lint.Warn(number, "weight 0: this mirror is never used");
  } else if (clean.size() > 1 && clean[1] >= '0' && clean[1] <= '9') {
    lint.Warn(number, std::string("only the first digit is the weight (") + first +
                          "); the second is taken as the separator");
  }
  // A digit in the second place was already warned about above, so only other characters are
  // reported here.
  if (clean.size() > 1 && clean[1] != ' ' && !(clean[1] >= '0' && clean[1] <= '9')) {
    lint.Warn(number, std::string("no blank after the weight: \"") + clean[1] + "\" is dropped as the separator");
  }
  if (!prefix.starts_with("http://")) {
    lint.Warn(number, "the URL a user fetches does not start with \"http://\"");
  }
  if (!prefix.empty() && !prefix.ends_with('/')) {
    lint.Warn(number, "the prefix does not end with \"/\": the package name is glued on directly");
  }
  if (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t')) {
    lint.Warn(number, "blanks at the end of the line become part of the URL");
  }
  // Lines of weight 0 are left out of the duplicate check and out of the mirror count.
  if (weight == 0) return;
  // The first line with a prefix is kept; each later duplicate is reported against it.
  const auto [seen, inserted] = firstLineOf.emplace(prefix, number);
  if (!inserted) {
    lint.Warn(number, "the same prefix as line " + std::to_string(seen->second) +
                          ": the weights add up and the mirror is tried once");
  }
}

}  // namespace

int LintServerList(std::string_view list, std::ostream& out) {
  Linter lint(out);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each '\n' ends a line, with any '\r' kept in it; text after the last '\n' is left for rest.
  for (std::size_t lineFeed; (lineFeed = list.find('\n', start)) != std::string_view::npos; start = lineFeed + 1) {
    lines.emplace_back(list.substr(start, lineFeed - start));
  }
  const std::string_view rest = list.substr(start);

  std::map<std::string, std::size_t> firstLineOf;
  std::size_t entries = 0;
  std::size_t number = 0;
  for (; number < lines.size(); ++number) {
    const std::string& line = lines[number];
    if (line.find("http://") == std::string::npos) break;
    LintMirrorLine(lint, number + 1, line, firstLineOf, entries);
  }
  if (number < lines.size()) {
    const std::string& ending = lines[number];
    out << "line " << number + 1 << ": ends the list (no \"http://\"): \"" << Shown(ending) << "\"\n";
    std::size_t cut = 0;
    for (std::size_t later = number + 1; later < lines.size(); ++later) {
      // Counts the later lines that would have been mirror lines had the list not ended.
      cut += lines[later].find("http://") != std::string::npos;
    }
    // A plain "*EOF*" with nothing cut after it is silent. Otherwise a warning comes only when
    // mirror lines are lost or none came before.
    if (Shown(ending) != "*EOF*" || cut > 0) {
      // Picks the reason: an https line first, then any line holding the marker (such as "*EOF* "
      // with a trailing blank), and otherwise a generic line.
      std::string why = ending.find("https://") != std::string::npos ? "an https line (the loader fetches http only)"
                        : ending.find("*EOF*") != std::string::npos ? "the marker"
                                                                     : "a line without \"http://\"";
      if (cut > 0) {
        lint.Warn(number + 1, why + " cuts the list here: " + std::to_string(cut) + " mirror line(s) after it are never read");
      } else if (number == 0) {
        lint.Warn(number + 1, why + " before any mirror: the list has no mirror");
      }
    }
  }
  if (!rest.empty()) {
    // lines.size() + 1 is the number of the unterminated line.
    lint.Warn(lines.size() + 1, "the last line has no line feed and is ignored: \"" + Shown(rest) + "\"");
  }
  if (list.find("*EOF*") == std::string_view::npos) {
    lint.Warn("no \"*EOF*\" marker: the loader refuses the whole list");
  } else if (EndOfMarkerLine(list) == std::string_view::npos) {
    lint.Warn("\"*EOF*\" is not on a line of its own: no signed block can follow it");
  }
  if (firstLineOf.empty()) lint.Warn("no mirror: every user is sent to the reload page");
  if (entries > kChoosableEntries) {
    // The total counts every line's weight, including repeated prefixes.
    lint.Warn(std::to_string(entries) + " entries: only the first 60 can be chosen first (by the second of the minute)");
  }
  // Three outcomes: a valid block is summarised; a block that is present but bad is a warning; no
  // block at all is only noted.
  const CSignedBlockParse block = ParseSignedBlock(list);
  if (block.block) {
    out << "signed block: package " << block.block->nPackageSize << " bytes, serial " << block.block->nSerial
        << ", expires " << FormatUtcTime(block.block->tExpires) << "\n";
  } else if (block.bPresent) {
    lint.Warn(block.strProblem);
  } else {
    out << "no signed block: programs built with keys refuse this list\n";
  }
  out << firstLineOf.size() << " mirror(s), " << entries << " entries, " << lint.Warnings() << " warning(s)\n";
  return lint.Warnings();
}

}  // namespace publish
