// GTK's own message box and save-file chooser, modal to the dialog.
#include <cctype>

#include "platform/locale.h"
#include "platform/window/gtk/window_gtk.h"

namespace platform {
namespace {

GtkMessageType MessageTypeOf(unsigned style) {
  switch (style & 0xF0) {
    case msgbox::kIconError:
      return GTK_MESSAGE_ERROR;
    case msgbox::kIconExclamation:
      return GTK_MESSAGE_WARNING;
    case msgbox::kIconInformation:
      return GTK_MESSAGE_INFO;
    case 0x20:  // question mark
      return GTK_MESSAGE_QUESTION;
    default:
      return GTK_MESSAGE_OTHER;
  }
}

// Windows patterns ignore case and "*.*" means every file; GTK globs do neither.
std::string GlobOf(std::string_view pattern) {
  if (pattern == "*.*") return "*";
  std::string glob;
  for (const char c : pattern) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

bool HasExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

void OnResponse(GtkDialog*, gint response, gpointer data) {
  auto& [done, answer] = *static_cast<std::pair<bool, gint>*>(data);
  done = true;
  answer = response;
}

}  // namespace

int GtkHost::MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  // The UI thread shows it even before or after the dialog; a worker's box needs the dialog.
  if (IsUiThread()) return RunMessageBox(std::string(text), std::string(caption), style);
  int answer = 0;
  m_ui.Send([&, value = std::string(text), title = std::string(caption)] { answer = RunMessageBox(value, title, style); });
  return answer;
}

std::optional<std::string> GtkHost::SaveFileDialog(const SaveFileOptions& options) {
  if (IsUiThread()) return RunSaveDialog(options);
  std::optional<std::string> path;
  m_ui.Send([&] { path = RunSaveDialog(options); });
  return path;
}

// Runs `dialog` until it answers or a quit arrives (which the modal loop then takes).
gint GtkHost::RunModalChild(GtkWidget* dialog) {
  std::pair<bool, gint> response{false, GTK_RESPONSE_NONE};
  const gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &response);
  gtk_window_present(GTK_WINDOW(dialog));
  WaitUntil(response.first);
  g_signal_handler_disconnect(dialog, handler);
  return response.second;
}

GtkWindow* GtkHost::ModalParent() const {
  return m_window && gtk_widget_get_visible(m_window.get()) ? GTK_WINDOW(m_window.get()) : nullptr;
}

int GtkHost::RunMessageBox(const std::string& text, const std::string& caption, unsigned style) {
  const ToplevelPtr box(gtk_message_dialog_new(ModalParent(), GTK_DIALOG_MODAL, MessageTypeOf(style), GTK_BUTTONS_OK,
                                               "%s", WindowTextToUtf8(text).c_str()));
  const std::string title = WindowTextToUtf8(caption);
  gtk_window_set_title(GTK_WINDOW(box.get()), title.c_str());
  // Read out as the box's caption, as on the platform the program comes from, not as "Error".
  atk_object_set_name(gtk_widget_get_accessible(box.get()), title.c_str());
  if (!ModalParent()) gtk_window_set_position(GTK_WINDOW(box.get()), GTK_WIN_POS_CENTER);
  RunModalChild(box.get());
  // An OK box answers OK however it was closed.
  return msgbox::kIdOk;
}

std::optional<std::string> GtkHost::RunSaveDialog(const SaveFileOptions& options) {
  GtkWindow* parent = ModalParent();
  const ToplevelPtr chooser(gtk_file_chooser_dialog_new("Save As", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                        GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr));
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
  gtk_window_set_modal(GTK_WINDOW(chooser.get()), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser.get()), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(files, options.overwritePrompt);
  gtk_file_chooser_set_current_name(files, WindowTextToUtf8(options.initialName).c_str());
  for (const SaveFileOptions::Filter& filter : options.filters) {
    GtkFileFilter* gtkFilter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(gtkFilter, WindowTextToUtf8(filter.name).c_str());
    std::string_view patterns = filter.pattern;
    while (!patterns.empty()) {
      const std::size_t end = std::min(patterns.find(';'), patterns.size());
      if (end > 0) gtk_file_filter_add_pattern(gtkFilter, GlobOf(patterns.substr(0, end)).c_str());
      patterns.remove_prefix(std::min(end + 1, patterns.size()));
    }
    gtk_file_chooser_add_filter(files, gtkFilter);
  }
  for (;;) {
    if (RunModalChild(chooser.get()) != GTK_RESPONSE_ACCEPT) return std::nullopt;
    const GCharPtr chosen(gtk_file_chooser_get_filename(files));
    if (!chosen) return std::nullopt;
    std::string path = chosen.get();
    if (HasExtension(path) || options.defaultExtension.empty()) return path;
    // A name typed without an extension gets the default one; the chooser confirmed the
    // name as typed, so a file under the completed name is confirmed here.
    path += "." + options.defaultExtension;
    if (!options.overwritePrompt || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS) ||
        ConfirmReplace(GTK_WINDOW(chooser.get()), path)) {
      return path;
    }
  }
}

bool GtkHost::ConfirmReplace(GtkWindow* parent, const std::string& path) {
  const GCharPtr name(g_filename_display_basename(path.c_str()));
  const ToplevelPtr question(gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                                    "A file named \"%s\" already exists. Do you want to replace it?",
                                                    name.get()));
  gtk_dialog_add_buttons(GTK_DIALOG(question.get()), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                         nullptr);
  return RunModalChild(question.get()) == GTK_RESPONSE_ACCEPT;
}

}  // namespace platform
