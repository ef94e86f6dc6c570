// Command lines of the form: positional arguments and "--name value" or "--flag" options.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace publish {

struct Options {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  [[nodiscard]] std::optional<std::string> Value(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  [[nodiscard]] bool Flag(const std::string& name) const { return flags.contains(name); }
};

// Nothing, with `error`, for an unknown option or one without its value.
[[nodiscard]] std::optional<Options> ParseOptions(const std::vector<std::string>& arguments,
                                                  const std::set<std::string>& valueNames,
                                                  const std::set<std::string>& flagNames, std::string& error);

// A whole decimal number of at most 4294967295.
[[nodiscard]] std::optional<std::uint32_t> ParseNumber(const std::string& text);

}  // namespace publish
