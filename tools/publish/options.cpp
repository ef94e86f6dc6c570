/*
 * Splits a command's argument list in one left-to-right pass into positional words, "--name value"
 * pairs and "--flag" switches, and reads bounded decimal numbers. Each command passes the names
 * that take a value and the names that are flags, and any other "--" word is refused with a
 * message in `error`.
 */
#include "tools/publish/options.h"

#include <cstdint>

namespace publish {

std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, const std::set<std::string>& valueNames,
                                    const std::set<std::string>& flagNames, std::string& error) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Anything not starting with "--" is positional, including "-x" and a lone "-".
    if (!argument.starts_with("--")) {
      options.positional.push_back(argument);
      continue;
    }
    const std::string name = argument.substr(2);
    // Flags are checked first, so a name listed in both sets acts as a flag.
    if (flagNames.contains(name)) {
      options.flags.insert(name);
    } else if (valueNames.contains(name)) {
      if (i + 1 == arguments.size()) {
        error = argument + " needs a value";
        return std::nullopt;
      }
      // The next word is taken whatever it is, so "--key --package" sets key to "--package"; a
      // repeated option keeps its last value.
      options.values[name] = arguments[++i];
    } else {
      error = "unknown option " + argument;
      return std::nullopt;
    }
  }
  return options;
}

std::optional<std::uint32_t> ParseNumber(const std::string& text) {
  // Eleven or more digits cannot be at most 4294967295, and the cap also keeps the 64-bit sum from
  // overflowing; signs and spaces fail the digit test, while leading zeros pass ("007" gives 7).
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // "4294967296" has ten digits and passes the length test, but is refused here.
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace publish
