// GTK's message box and save chooser as the host opens them for the dialog.
#include <future>

#include "tests/gui/gtk_test_support.h"
#include "tests/support/sandbox.h"

namespace {

using gtk_test::GtkHostTest;
using gtk_test::OnUi;
using gtk_test::RecordingDialog;
using gtk_test::UiEventually;
using gtk_test::kPatience;
using platform::GCharPtr;

TEST_F(GtkHostTest, MessageBoxFromTheWorkerIsModalToTheDialogAndShowsItsCodePage) {
  const kestrel::test::ScopedEnv polish("LANGUAGE", "pl");
  RecordingDialog dialog;
  RunWithDriver(dialog, [&] {
    WaitMapped();
    auto answer = std::async(std::launch::async, [&] {
      return m_host->MessageBox("\x8C" "ci\xB9ganie", "Kestrel", platform::msgbox::kIconError);
    });
    GtkWidget* box = nullptr;
    ASSERT_TRUE(UiEventually([&] { return (box = gtk_test::ToplevelOfType(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
    OnUi([&] {
      EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
      EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(box))), Host().WidgetOf(platform::kDialogWindow));
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Kestrel");
      gchar* text = nullptr;
      GtkMessageType type = GTK_MESSAGE_OTHER;
      g_object_get(box, "text", &text, "message-type", &type, nullptr);
      EXPECT_STREQ(text, "Ściąganie");
      EXPECT_EQ(type, GTK_MESSAGE_ERROR);
      g_free(text);
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    });
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), platform::msgbox::kIdOk);
    m_host->EndDialog(platform::kIdCancel);
  });
}

TEST_F(GtkHostTest, SaveChooserOffersNameAndFiltersAndCompletesTheExtension) {
  const kestrel::test::Sandbox sandbox;
  sandbox.Write("copy.exe", "existing");
  RecordingDialog dialog;
  platform::SaveFileOptions options;
  options.defaultExtension = "exe";
  options.initialName = "Quillon_Setup_FREE.exe";
  options.filters = {{"EXE files (*.exe)", "*.exe"}, {"All Files (*.*)", "*.*"}};
  RunWithDriver(dialog, [&] {
    WaitMapped();
    GtkWidget* chooser = nullptr;
    auto choose = [&] {
      chooser = nullptr;
      return std::async(std::launch::async, [&] { return m_host->SaveFileDialog(options); });
    };
    auto waitChooser = [&] {
      return UiEventually([&] { return (chooser = gtk_test::ToplevelOfType(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; });
    };

    // A new name typed without an extension comes back with the default one.
    auto first = choose();
    ASSERT_TRUE(waitChooser());
    OnUi([&] {
      GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
      GCharPtr name(gtk_file_chooser_get_current_name(files));
      EXPECT_STREQ(name.get(), "Quillon_Setup_FREE.exe");
      EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(files));
      EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
      std::vector<std::string> filters;
      GSList* list = gtk_file_chooser_list_filters(files);
      for (GSList* filter = list; filter; filter = filter->next) filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(filter->data)));
      g_slist_free(list);
      EXPECT_EQ(filters, (std::vector<std::string>{"EXE files (*.exe)", "All Files (*.*)"}));
      // A full path typed as the name, as a user may: changing folders is asynchronous in GTK.
      gtk_file_chooser_set_current_name(files, sandbox.File("fresh").c_str());
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    });
    ASSERT_EQ(first.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(first.get(), sandbox.File("fresh.exe"));

    // The completed name exists: replacing it is asked; declining leaves the chooser open.
    auto second = choose();
    ASSERT_TRUE(waitChooser());
    OnUi([&] {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), sandbox.File("copy").c_str());
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    });
    GtkWidget* question = nullptr;
    ASSERT_TRUE(UiEventually([&] { return (question = gtk_test::ToplevelOfType(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
    OnUi([&] { gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL); });
    ASSERT_TRUE(UiEventually([&] { return gtk_test::ToplevelOfType(GTK_TYPE_MESSAGE_DIALOG) == nullptr && gtk_widget_get_visible(chooser); }));
    OnUi([&] { gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL); });
    ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(second.get(), std::nullopt);
    m_host->EndDialog(platform::kIdCancel);
  });
}

}  // namespace
