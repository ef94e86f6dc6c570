// The system's messages in the window, in the user's language: what the C library and the HTTP
// library report of a failed Save and a failed read reaches the status line as it reads.
#include <clocale>
#include <ostream>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/http.h"
#include "tests/gui/gtk_test_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/sandbox.h"

namespace {

using gtk_test::GtkHostTest;
using gtk_test::UiEventually;
using gtk_test::RecordingDialog;
using kestrel::test::HttpReply;
using kestrel::test::HttpTestServer;
using kestrel::test::Sandbox;
using kestrel::test::ScopedEnv;

// The C library's messages follow its locale, the process code page the locale variables.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name)
      : m_previous(std::setlocale(LC_ALL, nullptr)), m_lang("LANG", name), m_set(std::setlocale(LC_ALL, name)) {}
  ~ScopedLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  [[nodiscard]] bool Set() const { return m_set; }

 private:
  std::string m_previous;
  ScopedEnv m_lang;
  bool m_set;
};

// The reason a move onto "folder/." fails: the target is busy.
std::string FailedSaveReason(const Sandbox& sandbox) {
  std::string reason;
  EXPECT_FALSE(platform::files::MoveFile(sandbox.Write("package.exe", "#!/bin/sh\n"), sandbox.Path() + "/.", reason));
  return reason;
}

// The message of a read whose connection the server resets.
std::string FailedReadMessage(HttpTestServer& server) {
  HttpReply reset = HttpReply::Ok(std::string(200'000, 'p'));
  reset.resetAfter = 10'000;
  server.Serve("/reset", reset);
  platform::http::Session session("KestrelTest", 1);
  try {
    const auto file = session.OpenUrl(server.Url("/reset"), 1, 0);
    char block[2048];
    while (file->Read(block, sizeof block) > 0) {
    }
  } catch (const platform::http::Error& error) {
    return error.Message();
  }
  ADD_FAILURE() << "the read did not fail";
  return {};
}

struct LanguageCase {
  const char* locale;
  const char* busy;   // the C library's "device or resource busy"
  const char* reset;  // the C library's "connection reset by peer"
};

void PrintTo(const LanguageCase& language, std::ostream* out) { *out << language.locale; }

class GtkSystemTextTest : public GtkHostTest, public testing::WithParamInterface<LanguageCase> {};

TEST_P(GtkSystemTextTest, FailedSaveAndReadShowTheirSystemMessageAsItReads) {
  const LanguageCase& c = GetParam();
  const ScopedLocale locale(c.locale);
  if (!locale.Set()) GTEST_SKIP() << c.locale << " is not installed (scripts/setup-deps makes it)";
  const Sandbox sandbox;
  HttpTestServer server;
  const std::pair<std::string, std::string> shownAs[] = {
      {"The setup package could not be saved: " + FailedSaveReason(sandbox),
       std::string("The setup package could not be saved: ") + c.busy},
      {FailedReadMessage(server), std::string("Recv failure: ") + c.reset},
  };

  RecordingDialog dialog;
  RunWithDriver(dialog, [&] {
    for (const auto& shown : shownAs) {
      const std::string& expected = shown.second;
      m_host->SetText(IDC_STATUS, shown.first);
      // Drawn at the next frame: the label shows the latest text then.
      EXPECT_TRUE(UiEventually([&] {
        return gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(Host().WidgetOf(IDC_STATUS))))) == expected;
      })) << expected;
    }
    m_host->EndDialog(platform::kIdCancel);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Languages, GtkSystemTextTest,
    testing::Values(LanguageCase{"de_DE.UTF-8", "Das Gerät oder die Ressource ist belegt",
                                 "Die Verbindung wurde vom Kommunikationspartner zurückgesetzt"},
                    LanguageCase{"pl_PL.UTF-8", "Urządzenie lub zasoby zajęte", "Połączenie zerwane przez drugą stronę"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.locale).substr(0, 2); });

}  // namespace
