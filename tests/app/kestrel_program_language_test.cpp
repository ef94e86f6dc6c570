// The built program in the terminal in a German and a Polish locale: the system's messages of a
// failed read and a failed Save reach the screen as they read in that language.
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/app/program_fixture.h"

namespace {

using kestrel::test::HttpReply;
using kestrel::test::Sandbox;

struct LanguageCase {
  const char* locale;
  const char* complete;  // text 7 in that language
  const char* full;      // the C library's "no space left on device"
  const char* reset;     // the C library's "connection reset by peer"
};

const LanguageCase kLanguages[] = {
    {"de_DE.UTF-8", "Download vollständig!", "Auf dem Gerät ist kein Speicherplatz mehr verfügbar",
     "Die Verbindung wurde vom Kommunikationspartner zurückgesetzt"},
    {"pl_PL.UTF-8", "Pobieranie zakończone!", "Brak miejsca na urządzeniu", "Połączenie zerwane przez drugą stronę"},
};

class KestrelLanguageTest : public kestrel::test::KestrelProgramFixture {
 protected:
  void SetUp() override {
    for (const LanguageCase& language : kLanguages) {
      const locale_t installed = ::newlocale(LC_ALL_MASK, language.locale, nullptr);
      if (!installed) GTEST_SKIP() << language.locale << " is not installed (scripts/setup-deps makes it)";
      ::freelocale(installed);
    }
  }

  [[nodiscard]] std::string NewestRunLog() const {
    std::string newest;
    for (const auto& entry : std::filesystem::directory_iterator(m_sandbox.File("home/.local/state/kestrel"))) {
      newest = std::max(newest, entry.path().string());
    }
    return newest;
  }

  std::unique_ptr<kestrel::test::ChildProcess> StartIn(const LanguageCase& language) {
    return Start(KESTREL_BINARY, {}, kestrel::test::ChildProcess::Streams::kPipes, {{"LANG", language.locale}});
  }
};

TEST_F(KestrelLanguageTest, FailedReadShowsTheSystemsMessageAsItReads) {
  for (const LanguageCase& language : kLanguages) {
    SCOPED_TRACE(language.locale);
    ServeList(MirrorLine() + "*EOF*\r\n");
    HttpReply reset = HttpReply::Ok(Package(1'000'000));
    reset.resetAfter = 100'000;
    m_mirror.Serve("/q/Setup_FREE.exe", reset);
    auto kestrel = StartIn(language);

    EXPECT_TRUE(kestrel->WaitForOutput(language.reset)) << kestrel->Output();
    kestrel->Signal(SIGINT);
    EXPECT_TRUE(kestrel->WaitForExit());
    // The log is UTF-8 like the paths in it, whatever code page the screen's texts are in.
    EXPECT_NE(Sandbox::Read(NewestRunLog()).find(language.reset), std::string::npos) << Sandbox::Read(NewestRunLog());
  }
}

// The package saved onto a file system too small for it: the copy fails as the disk is full.
TEST_F(KestrelLanguageTest, FailedSaveShowsTheSystemsMessageAsItReads) {
  if (const auto reason = TmpfsUnavailable()) GTEST_SKIP() << *reason;
  for (const LanguageCase& language : kLanguages) {
    SCOPED_TRACE(language.locale);
    ServeList(MirrorLine() + "*EOF*\r\n");
    m_mirror.Serve("/q/Setup_FREE.exe", HttpReply::Ok(Package(1'000'000)));
    auto kestrel = StartWithTmpfs({{m_sandbox.File("saved"), "size=64k"}}, KESTREL_BINARY, {},
                                  {{"LANG", language.locale}});
    ASSERT_TRUE(kestrel->WaitForOutput(language.complete)) << kestrel->Output();

    kestrel->WriteInput(m_sandbox.File("saved/Quillon_Setup_FREE.exe") + "\n");
    EXPECT_TRUE(kestrel->WaitForOutput(std::string("The setup package could not be saved: ") + language.full))
        << kestrel->Output();
    kestrel->CloseInput();
    EXPECT_EQ(kestrel->WaitForExit(), 0) << kestrel->Output();
  }
}

}  // namespace
