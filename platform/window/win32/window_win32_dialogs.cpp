// The platform's message box and save dialog, modal to the dialog. Their own loops dispatch
// the host's wake-up message, so the UI queue is served while they are open.
#include <vector>

#include "platform/win32/wide_text.h"
#include "platform/window/win32/win32_text.h"
#include "platform/window/win32/window_win32.h"

namespace platform {
namespace {

// The longest path the save dialog can return (the wide functions' limit).
constexpr std::size_t kPathBufferLength = 32768;

}  // namespace

int Win32Host::MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  // The UI thread shows it even before or after the dialog; a worker's box needs the dialog.
  if (IsUiThread()) return RunMessageBox(std::string(text), std::string(caption), style);
  int answer = 0;
  UiCall([&, value = std::string(text), title = std::string(caption)] { answer = RunMessageBox(value, title, style); });
  return answer;
}

int Win32Host::RunMessageBox(const std::string& text, const std::string& caption, unsigned style) {
  if (m_silent) return msgbox::kIdOk;
  const HWND owner = m_window && IsWindowVisible(m_window) ? m_window : nullptr;
  return MessageBoxW(owner, WindowTextToWide(text).c_str(), WindowTextToWide(caption).c_str(), style);
}

std::optional<std::string> Win32Host::SaveFileDialog(const SaveFileOptions& options) {
  if (IsUiThread()) return RunSaveDialog(options);
  std::optional<std::string> path;
  UiCall([&] { path = RunSaveDialog(options); });
  return path;
}

std::optional<std::string> Win32Host::RunSaveDialog(const SaveFileOptions& options) {
  if (m_silent) return std::nullopt;
  // "name\0pattern\0" per filter, ended by an empty string.
  std::wstring filters;
  for (const SaveFileOptions::Filter& filter : options.filters) {
    filters += WindowTextToWide(filter.name);
    filters += L'\0';
    filters += WindowTextToWide(filter.pattern);
    filters += L'\0';
  }
  filters += L'\0';
  std::vector<wchar_t> path(kPathBufferLength, L'\0');
  const std::wstring initial = WindowTextToWide(options.initialName);
  initial.copy(path.data(), path.size() - 1);
  const std::wstring extension = WindowTextToWide(options.defaultExtension);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = m_window && IsWindowVisible(m_window) ? m_window : nullptr;
  dialog.lpstrFilter = options.filters.empty() ? nullptr : filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                 (options.overwritePrompt ? OFN_OVERWRITEPROMPT : 0);
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return win32::WideToUtf8(path.data());
}

}  // namespace platform
