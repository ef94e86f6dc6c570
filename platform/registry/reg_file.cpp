/*
 * Parses regedit export text line by line into a map from lower-cased key paths to value maps. A
 * LineReader yields lines without their CR, and backslash-continued hex lines are joined into one
 * logical line. Section headers pick or delete the current key. Each value line goes through
 * ParseValueLine, which turns string, dword and hex data into the bytes a registry read returns. A
 * line that fails to parse is skipped on its own.
 */
#include "platform/registry/reg_file.h"

#include <optional>

namespace platform::registry {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view TrimLeft(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::string_view TrimRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(kBlanks);
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view TrimBoth(std::string_view text) { return TrimLeft(TrimRight(text)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithHexDigit(std::string_view text) { return !text.empty() && HexDigit(text.front()) >= 0; }

// A quoted text at the start of `text` (which starts with the quote), with \\ and \" as its
// only escapes; `text` is left after the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& text) {
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return value;
    }
    if (text[i] == '\\') {
      if (++i == text.size() || (text[i] != '\\' && text[i] != '"')) return std::nullopt;
    }
    value += text[i];
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ParseDword(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t number = 0;
  for (const char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // There are at most eight digits, so the shifts never lose bits. The result is stored
    // little-endian: for example, 0000012c is 300 and gives 2c 01 00 00.
    number = number << 4 | static_cast<std::uint32_t>(digit);
  }
  return std::vector<std::uint8_t>{static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                                   static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

// Comma-separated two-digit hex bytes; blanks around them allowed.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view list) {
  std::vector<std::uint8_t> bytes;
  list = TrimBoth(list);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = TrimBoth(list.substr(0, comma));
    // Each item must be exactly two hex digits, so "1" or "012" rejects the whole list. An empty
    // list gives no bytes but still succeeds.
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(HexDigit(item[0]) << 4 | HexDigit(item[1])));
    if (comma == std::string_view::npos) break;
    list = TrimLeft(list.substr(comma + 1));
    // A trailing comma means bytes were cut off, and it is refused rather than taken as a shorter
    // value.
    if (list.empty()) return std::nullopt;
  }
  return bytes;
}

// "hex:" or "hex(N):" data; `data` starts with "hex".
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view data) {
  data.remove_prefix(3);
  if (data.starts_with('(')) {
    const std::size_t close = data.find(')');
    // The type number in hex(N) must be one to eight hex digits. It is checked and then dropped,
    // and the bytes are kept as written.
    if (close == std::string_view::npos || close == 1 || close > 9) return std::nullopt;
    for (const char c : data.substr(1, close - 1)) {
      if (HexDigit(c) < 0) return std::nullopt;
    }
    data.remove_prefix(close + 1);
  }
  if (!data.starts_with(':')) return std::nullopt;
  return ParseHexBytes(data.substr(1));
}

struct ValueLine {
  std::string name;
  std::optional<std::vector<std::uint8_t>> data;  // nothing: delete the value
};

std::optional<ValueLine> ParseValueLine(std::string_view line) {
  ValueLine value;
  if (line.starts_with('@')) {
    line.remove_prefix(1);
  } else {
    std::optional<std::string> name = TakeQuoted(line);
    if (!name) return std::nullopt;
    value.name = LowerCase(*name);
  }
  line = TrimLeft(line);
  if (!line.starts_with('=')) return std::nullopt;
  line = TrimBoth(line.substr(1));

  if (line.starts_with('"')) {
    std::optional<std::string> text = TakeQuoted(line);
    if (!text || !line.empty()) return std::nullopt;
    value.data.emplace(text->begin(), text->end());
    // String data ends with a NUL, matching what a read of a string value returns.
    value.data->push_back(0);
  } else if (line == "-") {
    value.data.reset();
  } else if (line.starts_with("dword:")) {
    value.data = ParseDword(line.substr(6));
    if (!value.data) return std::nullopt;
  } else if (line.starts_with("hex")) {
    value.data = ParseHex(line);
    if (!value.data) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return value;
}

// A value line whose data is hex, which alone may go on over several lines.
bool HoldsHexData(std::string_view line) {
  if (line.starts_with('@')) {
    line.remove_prefix(1);
  } else if (!line.starts_with('"') || !TakeQuoted(line)) {
    return false;
  }
  line = TrimLeft(line);
  return line.starts_with('=') && TrimLeft(line.substr(1)).starts_with("hex");
}

class LineReader {
 public:
  explicit LineReader(std::string_view text) : m_text(text) {}

  [[nodiscard]] std::optional<std::string_view> Peek() const {
    // Reads from a copy, so the reader's position does not move.
    LineReader copy = *this;
    return copy.Next();
  }

  std::optional<std::string_view> Next() {
    if (m_text.empty()) return std::nullopt;
    const std::size_t end = m_text.find('\n');
    std::string_view line = m_text.substr(0, end);
    m_text.remove_prefix(end == std::string_view::npos ? m_text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view m_text;
};

bool IsHeader(std::string_view line) {
  line = TrimRight(line);
  return line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00";
}

}  // namespace

KeyMap ParseRegFile(std::string_view text) {
  KeyMap keys;
  // A UTF-8 byte order mark before the header is skipped.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  LineReader lines(text);
  std::optional<std::string_view> line = lines.Next();
  while (line && TrimBoth(*line).empty()) line = lines.Next();
  // Blank lines may come before the header. A file whose first other line is not a header gives no
  // keys.
  if (!line || !IsHeader(*line)) return keys;

  ValueMap* current = nullptr;
  while ((line = lines.Next())) {
    std::string logical(TrimBoth(*line));
    // Long hex data goes on over lines that end with a backslash; a line that is not hex
    // bytes is never taken in, so a cut value cannot swallow the next key or value.
    while (logical.ends_with('\\') && HoldsHexData(logical)) {
      logical.pop_back();
      const std::optional<std::string_view> more = lines.Peek();
      if (!more || !StartsWithHexDigit(TrimLeft(*more))) break;
      logical += TrimBoth(*lines.Next());
    }
    const std::string_view content = logical;
    if (content.starts_with('[')) {
      // Any section header first clears the current key. Values under a malformed or deleting
      // header are therefore ignored rather than landing in the previous key.
      current = nullptr;
      if (!content.ends_with(']') || content.size() < 3) continue;
      const std::string_view path = content.substr(1, content.size() - 2);
      if (path.starts_with('-')) {
        const std::string gone = LowerCase(path.substr(1));
        std::erase_if(keys, [&](const auto& key) {
          // Removes the key and its subkeys: deleting a\b removes a\b and a\b\c, but not a\bc.
          return key.first == gone || (key.first.starts_with(gone) && key.first[gone.size()] == '\\');
        });
        continue;
      }
      // Naming a key is enough to create it, even with no values, and a repeated section adds to
      // the same map.
      current = &keys[LowerCase(path)];
    } else if (current && (content.starts_with('"') || content.starts_with('@'))) {
      std::optional<ValueLine> value = ParseValueLine(content);
      if (!value) continue;
      if (value->data) {
        (*current)[value->name] = std::move(*value->data);
      } else {
        current->erase(value->name);
      }
    }
  }
  return keys;
}

}  // namespace platform::registry
