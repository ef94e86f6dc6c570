/*
 * Reads and checks the signed block after a server list's marker line, along with the text helpers
 * it needs. ParseSignedBlock finds the marker through EndOfMarkerLine. It then reads the five
 * fields in a fixed order, one line at a time with LineAt, and decodes each with ParseDecimal,
 * FromHex or ParseUtcTime. It also records where the signature line starts, as the length of the
 * signed text. FormatUtcTime turns a time back into the same text form for messages.
 */
#include "setup/signed_block.h"

#include <array>
#include <cstdio>

namespace {

const char kMarker[] = "*EOF*";
constexpr std::uint32_t kLargestPackage = 0xFFFFFFFFu;

// The line at `start` without its line feed and carriage return; `next` is set after the
// line feed. Nothing when no line feed follows.
std::optional<std::string_view> LineAt(std::string_view text, std::size_t start, std::size_t& next) {
  const std::size_t lineFeed = text.find('\n', start);
  if (lineFeed == std::string_view::npos) return std::nullopt;
  next = lineFeed + 1;
  std::string_view line = text.substr(start, lineFeed - start);
  // Only one trailing "\r" is dropped, so "*EOF*\r\n" still matches the marker.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Only lowercase hex digits are accepted, so uppercase hex in the block makes its value
// unreadable.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::uint32_t> ParseDecimal(std::string_view text) {
  // At most 10 digits and no leading zero, so "0" is taken but "07" is not; the 64-bit sum cannot
  // overflow, and "4294967296" passes this length test but fails the range test below.
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > kLargestPackage) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // January and February count in the previous year, so that a year ends with the leap day; 146097
  // is the number of days in 400 Gregorian years. For 1970-01-01: year 1969, era 4, yearOfEra 369,
  // dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  year -= month <= 2;
  const std::int64_t era = year / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::size_t EndOfMarkerLine(std::string_view strList) {
  std::size_t start = 0;
  std::size_t next = 0;
  // Only lines ended by a line feed are examined, so a marker on the last line without one is not
  // found.
  while (const auto line = LineAt(strList, start, next)) {
    if (*line == kMarker) return next;
    start = next;
  }
  return std::string_view::npos;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

bool FromHex(std::string_view text, std::uint8_t* out, std::size_t size) {
  if (text.size() != size * 2) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto Number = [&](std::size_t at, std::size_t digits) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const int year = Number(0, 4);
  const int month = Number(5, 2);
  const int day = Number(8, 2);
  const int hour = Number(11, 2);
  const int minute = Number(14, 2);
  const int second = Number(17, 2);
  // Order matters: DaysInMonth runs only once month is known to be 1 to 12, and a Number of -1 for
  // a non-digit fails these ranges. 2023-02-29 is refused, while 2024-02-29 is taken.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

std::string FormatUtcTime(std::int64_t seconds) {
  // Floors toward negative infinity, so -1 gives day -1 and inDay 86399, printed as
  // 1969-12-31T23:59:59Z.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const std::int64_t inDay = seconds - days * 86400;
  // Civil date from days since 1970-01-01.
  const std::int64_t shifted = days + 719468;
  // Floors like days above, so a date before the era's start gets a lower era and dayOfEra stays
  // within 0 to 146096.
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(shifted - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  // monthIndex counts from March: 0 to 9 are March to December, and 10 and 11 are January and
  // February of the next calendar year, hence the (month <= 2) added to the year below.
  const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year), month, day,
                static_cast<long long>(inDay / 3600), static_cast<long long>(inDay / 60 % 60),
                static_cast<long long>(inDay % 60));
  return text;
}

CSignedBlockParse ParseSignedBlock(std::string_view strList) {
  CSignedBlockParse result;
  std::size_t start = EndOfMarkerLine(strList);
  if (start == std::string_view::npos) {
    result.strProblem = "no \"*EOF*\" line";
    return result;
  }
  // A list that ends right after the marker line has no block at all: bPresent stays false, so
  // VerifyServerList calls it unsigned rather than malformed.
  if (start == strList.size()) {
    result.strProblem = "no signed block";
    return result;
  }
  result.bPresent = true;

  CSignedBlock block;
  static constexpr std::array<std::string_view, 5> kNames = {"package-size", "package-sha256", "serial", "expires",
                                                             "signature"};
  for (std::size_t field = 0; field < kNames.size(); ++field) {
    const std::string_view name = kNames[field];
    // Names the field in each problem, for example 'signed block: "serial" line has an unreadable
    // value'.
    const auto Fail = [&](std::string_view why) {
      result.strProblem = std::string("signed block: \"").append(name).append("\" line ").append(why);
      return result;
    };
    std::size_t next = 0;
    const auto line = LineAt(strList, start, next);
    if (!line) return Fail("missing or not ended by a line feed");
    // The name must be followed by a blank, so "serial7" or a bare "serial" fails here, while
    // "serial " with an empty value fails as unreadable below.
    if (!line->starts_with(name) || line->size() <= name.size() || (*line)[name.size()] != ' ') {
      return Fail("expected here");
    }
    const std::string_view value = line->substr(name.size() + 1);
    bool bValid = false;
    switch (field) {
      case 0:
        if (const auto size = ParseDecimal(value)) {
          block.nPackageSize = *size;
          bValid = true;
        }
        break;
      case 1:
        bValid = FromHex(value, block.packageSha256.data(), block.packageSha256.size());
        break;
      case 2:
        if (const auto serial = ParseDecimal(value)) {
          block.nSerial = *serial;
          bValid = true;
        }
        break;
      case 3:
        if (const auto expires = ParseUtcTime(value)) {
          block.tExpires = *expires;
          bValid = true;
        }
        break;
      default:
        // Set before the signature value is read: the signature covers every byte up to the start
        // of its own line, including the marker and the four lines above it.
        block.nSignedLength = start;
        bValid = FromHex(value, block.signature.data(), block.signature.size());
        break;
    }
    if (!bValid) return Fail("has an unreadable value");
    start = next;
  }
  // Anything after the signature line's line feed, even a blank line, makes the whole block
  // unreadable.
  if (start != strList.size()) {
    result.strProblem = "signed block: text after the signature line";
    return result;
  }
  result.block = block;
  return result;
}
