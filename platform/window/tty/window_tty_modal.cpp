// The terminal host's modal windows: message boxes and the save dialog.
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/window/tty/window_tty_host.h"

namespace platform {
namespace {

// The icon bits of a message box style; only equality with msgbox::kIconError is tested.
constexpr unsigned kIconMask = 0x00F0;

// A typed path as a save dialog would return it: absolute, "~" for the home folder, a folder
// meaning the offered name inside it, and a name without an extension given the default one.
std::string ResolveSavePath(const std::string& typed, const SaveFileOptions& options) {
  const std::string& offeredName = options.initialName;
  std::filesystem::path path = typed;
  // Only "~" and "~/..." expand; "~user" stays as typed, as does everything when HOME is unset or
  // empty.
  if (typed == "~" || typed.starts_with("~/")) {
    if (const char* home = std::getenv("HOME"); home && *home) path = std::string(home) + typed.substr(1);
  }
  std::error_code error;
  // If absolute() fails, the path stays relative.
  if (path.is_relative()) {
    if (std::filesystem::path absolute = std::filesystem::absolute(path, error); !error) path = std::move(absolute);
  }
  // A trailing slash counts as a folder even if none exists: "/tmp/" with "setup.run" offered
  // gives "/tmp/setup.run"; a folder never gets the default extension, while "pkg" with extension
  // "run" gives "<current folder>/pkg.run".
  if (!offeredName.empty() && (typed.ends_with('/') || std::filesystem::is_directory(path, error))) {
    path /= offeredName;
  } else if (!options.defaultExtension.empty() && !path.filename().has_extension()) {
    path += "." + options.defaultExtension;
  }
  return path.string();
}

bool Exists(const std::string& path) {
  std::error_code error;
  // symlink_status, so a dangling link counts as existing; any error counts as absent.
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

bool IsYes(std::string answer) {
  // Blanks anywhere are removed and case folded: " Y es" is accepted.
  std::erase_if(answer, [](char c) { return c == ' ' || c == '\t'; });
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes";
}

}  // namespace

int TerminalHost::MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  // Shown directly on the UI thread; otherwise 0 comes back if the sent lambda never runs.
  if (m_ui.IsUiThread()) return ShowMessageBox(std::string(text), std::string(caption), style);
  int answer = 0;
  m_ui.Send(
      [&, value = std::string(text), title = std::string(caption)] { answer = ShowMessageBox(value, title, style); });
  return answer;
}

int TerminalHost::ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
  // The status line is flushed first so the box prints after it.
  m_output.Flush(TheClock().SteadyMilliseconds());
  // The body may keep its line breaks; the caption may not.
  std::string body = tty::TerminalSafe(WindowTextToUtf8(text), true);
  while (!body.empty() && body.back() == '\n') body.pop_back();
  std::string block = tty::TerminalSafe(WindowTextToUtf8(caption), false);
  // Caption "Setup" and text "Failed\n" give "Setup: Failed".
  block += block.empty() ? body : ": " + body;
  block += '\n';
  if ((style & kIconMask) == msgbox::kIconError && !m_manualDownloadUrl.empty()) {
    block += "Manual download: " + tty::TerminalSafe(m_manualDownloadUrl, false) + "\n";
  }
  // Without a terminal input nothing can be waited for: printed and answered OK at once.
  if (!m_inputIsTerminal) {
    m_output.Print(block);
    return msgbox::kIdOk;
  }
  m_output.Print(block + "Press Enter to continue.");
  std::string ignored;
  // A Ctrl-C here sets m_cancelRequested, so Cancel still reaches the dialog afterwards.
  ReadLineModal(ignored);
  // The only button: Enter, Ctrl-C and the end of input all dismiss the box with it.
  return msgbox::kIdOk;
}

std::optional<std::string> TerminalHost::SaveFileDialog(const SaveFileOptions& options) {
  std::optional<std::string> answer;
  // Always a send, even on the UI thread; m_savePath is set only while HandleInputLine delivers
  // Save.
  m_ui.Send([&] { answer = AnswerSaveDialog(options); });
  return answer;
}

std::optional<std::string> TerminalHost::AnswerSaveDialog(const SaveFileOptions& options) {
  // A Save not clicked by an input line is dismissed.
  if (!m_savePath) return std::nullopt;
  std::string path = ResolveSavePath(*m_savePath, options);
  // Cleared so one typed line answers one dialog.
  m_savePath.reset();
  // With non-terminal input no question is asked: the typed path was the confirmation.
  if (options.overwritePrompt && m_inputIsTerminal && Exists(path)) {
    m_output.Flush(TheClock().SteadyMilliseconds());
    m_output.Print(tty::TerminalSafe(path, false) + " already exists. Replace it? [y/N] ");
    std::string answer;
    // Only "y" or "yes" replaces; another answer, Ctrl-C or the end of input declines.
    if (ReadLineModal(answer) != Answer::Line || !IsYes(answer)) return std::nullopt;
  }
  return path;
}

}  // namespace platform
