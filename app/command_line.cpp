/*
 * Turns the program's arguments into CRunOptions, or into a one-line error, and builds the --help
 * text. One CParser per call walks the arguments with a shared cursor, m_nNext, which Value may
 * move forward to take the next argument as an option's value. Parsing stops at the first error.
 * Combination rules run only after a clean pass.
 */
#include "app/command_line.h"

#include <string_view>

namespace {

// An argument shown in a one-line message: control characters cannot break the line.
std::string Quoted(std::string_view strArgument) {
  std::string strText = "'";
  // Bytes below 0x20 and DEL become '?', and all other bytes pass unchanged; for example, "a\nb"
  // is shown as 'a?b'.
  for (const char c : strArgument) strText += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return strText + "'";
}

// Holds a reference to the argument vector, so it must not outlive the vector it was given.
class CParser {
 public:
  explicit CParser(const std::vector<std::string>& arguments) : m_arguments(arguments) {}

  std::optional<CRunOptions> Parse(std::string& strError) {
    // The cursor moves past the argument before TakeOption runs, so Value finds the following
    // argument at m_nNext; arguments after the first error are never read.
    for (m_nNext = 0; m_nNext < m_arguments.size() && m_strError.empty();) TakeOption(m_arguments[m_nNext++]);
    // Combination rules are skipped after a parse error, so the reported message is the earliest
    // mistake.
    if (m_strError.empty()) CheckCombination();
    if (!m_strError.empty()) {
      strError = m_strError;
      return std::nullopt;
    }
    return m_options;
  }

 private:
  void TakeOption(const std::string& strArgument) {
    // -h is the only short option; any other single-dash argument is refused as unknown.
    if (strArgument == "-h") {
      m_options.bHelp = true;
      return;
    }
    // No arguments but options: "--" (end of options) has nothing to end.
    if (!strArgument.starts_with("--") || strArgument == "--") {
      m_strError = (strArgument.starts_with("-") ? "unknown option " : "unexpected argument ") + Quoted(strArgument);
      return;
    }
    // Only the first '=' splits: "--log=a=b" gives the name "--log" and the value "a=b".
    const std::size_t nEquals = strArgument.find('=');
    const std::string strName = strArgument.substr(0, nEquals);
    std::optional<std::string> value;
    if (nEquals != std::string::npos) value = strArgument.substr(nEquals + 1);

    if (bool* pFlag = Flag(strName)) {
      // A value given to a flag ("--force=1") is an error; the flag is set anyway, but Parse
      // returns nothing once an error exists.
      if (value) m_strError = strName + " takes no value";
      *pFlag = true;
    } else if (strName == "--ui") {
      // Value may already have reported the value as missing; the "window or terminal" message is
      // written only when no error exists yet.
      const std::string strUi = Value(strName, value, "window or terminal");
      if (strUi == "window") m_options.ui = CRunOptions::Ui::kWindow;
      else if (strUi == "terminal") m_options.ui = CRunOptions::Ui::kTerminal;
      else if (m_strError.empty()) m_strError = "--ui is window or terminal, not " + Quoted(strUi);
    } else if (strName == "--save-to") {
      // A repeated option keeps its last value, since each occurrence overwrites the field.
      m_options.strSaveTo = Value(strName, value, "a path");
    } else if (strName == "--log") {
      m_options.strLogPath = Value(strName, value, "a path");
    } else {
      m_strError = "unknown option " + Quoted(strName);
    }
  }

  // Returns the field a valueless option sets, or nullptr when strName is not a flag; "--help" and
  // "-h" both set bHelp.
  bool* Flag(const std::string& strName) {
    if (strName == "--help") return &m_options.bHelp;
    if (strName == "--version") return &m_options.bVersion;
    if (strName == "--silent") return &m_options.bSilent;
    if (strName == "--download-only") return &m_options.bDownloadOnly;
    if (strName == "--force") return &m_options.bForce;
    return nullptr;
  }

  // The option's value: after "=", else the next argument; an empty one, or another option
  // in its place, is missing.
  std::string Value(const std::string& strName, const std::optional<std::string>& inlineValue, const char* lpszWhat) {
    std::string strValue;
    if (inlineValue) {
      strValue = *inlineValue;
    } else if (m_nNext < m_arguments.size() && !m_arguments[m_nNext].starts_with("--")) {
      strValue = m_arguments[m_nNext++];
    }
    // An explicit empty value, as in "--save-to=", counts as missing too.
    if (strValue.empty()) m_strError = strName + " needs " + lpszWhat;
    return strValue;
  }

  void CheckCombination() {
    // With help or version the run ends before any download, so no combination is refused
    // alongside them.
    if (m_options.bHelp || m_options.bVersion) return;
    // The rules are checked in order, and only the first broken one is reported.
    if (m_options.bDownloadOnly && m_options.strSaveTo.empty()) {
      m_strError = "--download-only needs --save-to PATH";
    } else if (!m_options.strSaveTo.empty() && !m_options.bDownloadOnly) {
      m_strError = "--save-to goes with --download-only";
    } else if (m_options.bForce && !m_options.bDownloadOnly) {
      m_strError = "--force goes with --download-only";
    } else if (m_options.bSilent && m_options.ui == CRunOptions::Ui::kWindow) {
      m_strError = "--silent shows no window: leave out --ui=window";
    }
  }

  // Reference to the caller's vector; it is not copied.
  const std::vector<std::string>& m_arguments;
  // Index of the next unread argument, shared by Parse's loop and Value.
  std::size_t m_nNext = 0;
  CRunOptions m_options;
  std::string m_strError;
};

}  // namespace

std::optional<CRunOptions> ParseCommandLine(const std::vector<std::string>& arguments, std::string& strError) {
  // A fresh parser for each call, so no state carries over between calls.
  return CParser(arguments).Parse(strError);
}

std::string UsageText(const std::string& strLogFolder) {
  std::string strText =
      "Usage: Kestrel [OPTION]...\n"
      "Downloads the Quillon setup package from the best mirror, checks it and starts it.\n"
      "Without options it opens its window, or runs in the terminal when no display can be\n"
      "opened.\n"
      "\n"
      "  --ui=window|terminal  where the download is shown (KESTREL_UI=tty: the terminal)\n"
      "  --silent              no window, no questions, nothing opened in a browser; the\n"
      "                        outcome is only the exit status and the log\n"
      "  --download-only       fetch and check the package and save it without starting it;\n"
      "                        asks nothing and opens no browser; needs --save-to\n"
      "  --save-to=PATH        where --download-only saves the package\n"
      "  --force               replace PATH when it exists\n"
      "  --log=PATH            write this run's log to PATH\n"
      "  -h, --help            show this text and end\n"
      "  --version             show the version and end\n"
      "\n"
      "The options are the same on every system. A value follows its option after '=' or\n"
      "as the next argument.\n"
      "\n"
      "Exit status:\n"
      "  0  the package was started (with --download-only: saved)\n"
      "  1  every mirror failed; with the window or in the terminal: no package was started\n"
      "  2  bad usage: an unknown option, a missing value, or PATH exists without --force\n"
      "  3  the server list could not be had or named no mirror (--silent, --download-only)\n"
      "  4  cancelled by Ctrl-C or a termination request (--silent, --download-only)\n"
      "  5  the package could not be saved to PATH\n"
      "  6  no folder lets the package run (--silent); nothing was downloaded\n"
      "\n";
  // The count shown comes from kKeptRunLogs; an empty strLogFolder is shown as having no home
  // folder.
  strText += "Unless --log names a file, each run writes its log into this folder, which keeps\n"
             "the newest " + std::to_string(kKeptRunLogs) + ":\n  " +
             (strLogFolder.empty() ? std::string("(none: there is no home folder)") : strLogFolder) + "\n";
  return strText;
}
