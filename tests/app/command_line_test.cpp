// The options as the program reads them: both value forms, and every refused combination.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

// Each accepted argument list is parsed, and every resulting field is compared with the row's
// expectations.
TEST(CommandLineTest, AcceptedForms) {
  struct Case {
    std::vector<std::string> arguments;
    CRunOptions::Ui ui;
    bool bSilent;
    std::string strSaveTo;
    bool bForce;
    std::string strLog;
  };
  using Ui = CRunOptions::Ui;
  // The rows show that a value may follow after a space or after '=', and that only the first '='
  // splits, so "--save-to=a=b.exe" keeps "a=b.exe".
  const Case cases[] = {
      {{}, Ui::kDefault, false, "", false, ""},
      {{"--ui=terminal"}, Ui::kTerminal, false, "", false, ""},
      {{"--ui", "window"}, Ui::kWindow, false, "", false, ""},
      {{"--silent", "--ui", "terminal"}, Ui::kTerminal, true, "", false, ""},
      {{"--download-only", "--save-to", "p.exe"}, Ui::kDefault, false, "p.exe", false, ""},
      {{"--save-to=a=b.exe", "--force", "--download-only"}, Ui::kDefault, false, "a=b.exe", true, ""},
      {{"--log", "-", "--silent"}, Ui::kDefault, true, "", false, "-"},  // a value may start with one dash
      {{"--ui=window", "--ui=terminal"}, Ui::kTerminal, false, "", false, ""},  // the last one counts
  };
  for (const Case& c : cases) {
    // The trace prints the argument list, so a failure names the row it came from.
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::string error;
    const auto options = ParseCommandLine(c.arguments, error);
    // This is an ASSERT and not an EXPECT, so a refused row stops here before the empty optional
    // is dereferenced; the parser's message is printed with it.
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->ui, c.ui);
    EXPECT_EQ(options->bSilent, c.bSilent);
    // bDownloadOnly has no column of its own: every accepted row with --download-only also has
    // --save-to, and the reverse, so a non-empty path stands for it.
    EXPECT_EQ(options->bDownloadOnly, !c.strSaveTo.empty());
    EXPECT_EQ(options->strSaveTo, c.strSaveTo);
    EXPECT_EQ(options->bForce, c.bForce);
    EXPECT_EQ(options->strLogPath, c.strLog);
    // Either --silent or a download-only run makes the run unattended: the "--log - --silent" row
    // gives true, and "--ui=terminal" alone gives false.
    EXPECT_EQ(options->Unattended(), c.bSilent || !c.strSaveTo.empty());
  }
}

TEST(CommandLineTest, HelpAndVersionOutrankTheRest) {
  std::string error;
  // Without -h, "--download-only" alone is refused, so this shows help outranks the combination
  // checks.
  const auto help = ParseCommandLine({"--download-only", "-h"}, error);
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->bHelp);
  const auto version = ParseCommandLine({"--force", "--version"}, error);
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->bVersion);
  // A mistake is still one.
  EXPECT_FALSE(ParseCommandLine({"--help", "--bogus"}, error));
}

// Each row's message is compared whole, so any change in wording has to change here too.
TEST(CommandLineTest, RefusalsSayWhatIsWrongOnOneLine) {
  // The "bad\nname" row shows a newline printed as '?', which keeps the message on one line. The
  // "--ui --silent" row shows that an option is never taken as --ui's value, and "--" is refused
  // like any other unknown option.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--"}, "unknown option '--'"},
      {{"setup.exe"}, "unexpected argument 'setup.exe'"},
      {{"bad\nname"}, "unexpected argument 'bad?name'"},
      {{"--ui"}, "--ui needs window or terminal"},
      {{"--ui", "--silent"}, "--ui needs window or terminal"},
      {{"--ui=gtk"}, "--ui is window or terminal, not 'gtk'"},
      {{"--save-to="}, "--save-to needs a path"},
      {{"--log"}, "--log needs a path"},
      {{"--force=yes"}, "--force takes no value"},
      {{"--download-only"}, "--download-only needs --save-to PATH"},
      {{"--save-to", "p.exe"}, "--save-to goes with --download-only"},
      {{"--force"}, "--force goes with --download-only"},
      {{"--silent", "--ui=window"}, "--silent shows no window: leave out --ui=window"},
  };
  for (const auto& [arguments, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    std::string error;
    EXPECT_FALSE(ParseCommandLine(arguments, error));
    EXPECT_EQ(error, expected);
  }
}

}  // namespace
