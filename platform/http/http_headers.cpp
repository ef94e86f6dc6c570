/*
 * Parses a response header block held as text: lines split at LF with a trailing CR dropped, the
 * first line skipped as the status line, and the scan stopping at the first empty line.
 * ForEachHeader drives every lookup, matching names case-insensitively for ASCII letters only and
 * passing each trimmed value to a visitor. FindHeader, ParseContentLength and ParseContentRange
 * build on it, and ParseDecimal keeps numbers within 32 bits.
 */
#include "platform/http/http_headers.h"

#include <limits>

namespace platform::http {
namespace {

constexpr std::string_view kBlanks = " \t";

// Only spaces and tabs are trimmed; text made only of blanks gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Calls `visit(value)` for each header line named `name`, stopping when it returns false.
template <typename Visit>
void ForEachHeader(std::string_view block, std::string_view name, Visit visit) {
  bool statusLine = true;
  while (!block.empty()) {
    const auto end = block.find('\n');
    std::string_view line = block.substr(0, end);
    // When no LF remains, the rest is taken as the last line and the loop ends after it.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (statusLine) {
      statusLine = false;
      continue;
    }
    if (line.empty()) return;  // the blank line ends the block
    const auto colon = line.find(':');
    // A line without a colon is skipped rather than ending the scan.
    if (colon == std::string_view::npos) continue;
    if (SameName(line.substr(0, colon), name) && !visit(Trim(line.substr(colon + 1)))) return;
  }
}

std::optional<std::uint32_t> ParseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the uint64 never overflows: "4294967295" passes and
    // "4294967296" fails on its last digit. Leading zeros are accepted; signs and blanks are not.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// "<first>-<last>/<length or *>" after the unit, its numbers plain decimals.
std::optional<ContentRange> ParseByteRange(std::string_view text) {
  const auto dash = text.find('-');
  const auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const auto first = ParseDecimal(text.substr(0, dash));
  const auto last = ParseDecimal(text.substr(dash + 1, slash - dash - 1));
  // A reversed range such as "5-3/10" is rejected.
  if (!first || !last || *first > *last) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::string_view complete = text.substr(slash + 1);
  if (complete == "*") return range;
  range.completeLength = ParseDecimal(complete);
  // The last byte must lie inside the complete length: "0-9/10" passes, "0-10/10" fails.
  if (!range.completeLength || *last >= *range.completeLength) return std::nullopt;
  return range;
}

}  // namespace

std::optional<std::string_view> FindHeader(std::string_view block, std::string_view name) {
  std::optional<std::string_view> found;
  ForEachHeader(block, name, [&](std::string_view value) {
    found = value;
    return false;
  });
  return found;
}

std::optional<std::uint32_t> ParseContentLength(std::string_view block) {
  std::optional<std::uint32_t> length;
  bool valid = true;
  ForEachHeader(block, "Content-Length", [&](std::string_view value) {
    const auto parsed = ParseDecimal(value);
    // Two headers of 10 give 10; 10 and then 12, or any value that is not a plain decimal, makes
    // the result invalid and stops the scan. With no header the result is empty.
    valid = parsed && (!length || *length == *parsed);
    length = parsed;
    return valid;
  });
  return valid ? length : std::nullopt;
}

std::optional<ContentRange> ParseContentRange(std::string_view block) {
  const auto value = FindHeader(block, "Content-Range");
  if (!value) return std::nullopt;
  constexpr std::string_view kUnit = "bytes";
  if (value->size() <= kUnit.size() || !SameName(value->substr(0, kUnit.size()), kUnit)) return std::nullopt;
  const std::string_view rest = Trim(value->substr(kUnit.size()));
  // Requires a blank after the unit, so "bytes0-1/2" is rejected.
  if (rest.size() == value->size() - kUnit.size()) return std::nullopt;  // no blank after the unit
  return ParseByteRange(rest);
}

}  // namespace platform::http
