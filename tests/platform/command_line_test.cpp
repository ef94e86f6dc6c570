/*
 * Checks platform::SplitCommandLine against POSIX shell word splitting. It must handle quotes,
 * backslash escapes and line continuations without expanding $, ~, globs, backticks or separators.
 * An unclosed quote must give nullopt.
 */
#include "platform/shell/command_line.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(CommandLineTest, SplitsAsAPosixShellWould) {
  const struct {
    std::string line;
    std::optional<Words> words;
  } cases[] = {
      {"", Words{}},
      {" \t\n ", Words{}},
      {"browser  url", Words{"browser", "url"}},
      {R"("/opt/my browser/run" "%1")", Words{"/opt/my browser/run", "%1"}},
      {R"('it''s' "")", Words{"its", ""}},
      {R"('a "b" \c')", Words{R"(a "b" \c)"}},
      {R"("a \"b\" \$x \\ \c")", Words{R"(a "b" $x \ \c)"}},
      {R"(a\ b \'c\' d\)", Words{"a b", "'c'", "d\\"}},
      {"one\\\ntwo", Words{"onetwo"}},
      {"one \\\n two", Words{"one", "two"}},
      {"x\"y z\"'w'", Words{"xy zw"}},
      {"$HOME ~ *.exe `id` a;b a|b", Words{"$HOME", "~", "*.exe", "`id`", "a;b", "a|b"}},
      {"'open", std::nullopt},
      {"\"open", std::nullopt},
      {"\"ends with a backslash\\\"", std::nullopt},
  };
  for (const auto& c : cases) {
    // For a valid line, the result is compared as the whole word list; for an unclosed quote, as
    // nullopt.
    EXPECT_EQ(platform::SplitCommandLine(c.line), c.words) << c.line;
  }
}

}  // namespace
