/*
 * Checks that the localized string table chooses its language from the locale environment and
 * keeps each text as single-byte code-page bytes. TableFor builds a table with only LANG set, and
 * the tests compare its texts, decoded from their code page, against the UTF-8 rows of kTexts. The
 * last test shows that SetControlText writes to a headless dialog's control only when the dialog
 * and the control both exist.
 */
#include "text/localized_strings.h"

#include <gtest/gtest.h>

#include "platform/locale/codepages.h"
#include "platform/window/headless/window_headless.h"
#include "tests/support/sandbox.h"

namespace {

using kestrel::test::ScopedEnv;

// One expected text: its language, the code page its bytes must be in, its id, and how it reads in
// UTF-8.
struct TextRow {
  const char* language;
  int codePage;
  std::uint32_t id;
  const char* utf8;
};

// Each text as it must read on screen; stored bytes must be its single-byte encoding.
const TextRow kTexts[] = {
    {"English", 1252, 1, "Status:"},
    {"English", 1252, 2, "&Cancel"},
    {"English", 1252, 3, "Click HERE if this application has problems downloading  setup package"},
    {"English", 1252, 4, "Dloading list of servers..."},
    {"English", 1252, 5, "File saved!"},
    {"English", 1252, 6, "Aborting..."},
    {"English", 1252, 7, "Download complete!"},
    {"English", 1252, 8, "&Close"},
    {"English", 1252, 9, "Error while getting a list of available mirrors. Starting web browser to download setup file directly."},
    {"English", 1252, 10, "&Save setup package for later reuse"},
    {"German", 1252, 1, "Status:"},
    {"German", 1252, 2, "&Abbrechen"},
    {"German", 1252, 3, "Klicken Sie HIER, wenn das Programm Probleme beim Herunterladen des Installations-Packets hat"},
    {"German", 1252, 4, "Server-Liste wird herruntergeladen..."},
    {"German", 1252, 5, "Datei gespeichert!"},
    {"German", 1252, 6, "Abbruch..."},
    {"German", 1252, 7, "Download vollständig!"},
    {"German", 1252, 8, "&Schliessen"},
    {"German", 1252, 9, "Fehler während des Abbrufs der Liste verfügbarer Spiegel (Mirrors). Starte Web Browser, um das Installations-Packet direkt runterzuladen."},
    {"German", 1252, 10, "&Installations-Packet für spätere Wiederverwendung speichern"},
    {"Polish", 1250, 1, "Status:"},
    {"Polish", 1250, 2, "&Anuluj"},
    {"Polish", 1250, 3, "Kliknij TUTAJ jeżeli aplikacja ma problemy ze sciągnięciem instalatora"},
    {"Polish", 1250, 4, "Ściąganie listy serwerów..."},
    {"Polish", 1250, 5, "Plik zapisany!"},
    {"Polish", 1250, 6, "Przerywanie..."},
    {"Polish", 1250, 7, "Pobieranie zakończone!"},
    {"Polish", 1250, 8, "&Zamknij"},
    {"Polish", 1250, 9, "Nie udało się pobrać listy serwerów. Uruchomiona zostanie przeglądarka WWW aby pobrać plik bezpośrednio."},
    {"Polish", 1250, 10, "Z&apisz ściągnięty instalator by użyć go ponownie"},};

// Builds the table under a given UI language, as start-up does.
CLocalizedStrings TableFor(const char* language) {
  // LANGUAGE, LC_ALL and LC_MESSAGES are cleared, so that LANG alone decides the language.
  ScopedEnv clearLanguage("LANGUAGE", nullptr);
  ScopedEnv clearAll("LC_ALL", nullptr);
  ScopedEnv clearMessages("LC_MESSAGES", nullptr);
  ScopedEnv lang("LANG", language);
  // The table is built while the variables are set; the ScopedEnv objects restore them when the
  // function returns.
  return CLocalizedStrings();
}

TEST(LocalizedStringsTest, EveryTextOfEveryLanguageIsByteExactInItsCodePage) {
  const std::pair<const char*, const char*> languages[] = {
      {"English", "en_US.UTF-8"}, {"German", "de_AT.UTF-8"}, {"Polish", "pl_PL.UTF-8"}};
  for (const auto& [name, locale] : languages) {
    const CLocalizedStrings table = TableFor(locale);
    for (const TextRow& row : kTexts) {
      // Only the rows of the language under test are checked against this table.
      if (std::string(row.language) != name) continue;
      SCOPED_TRACE(std::string(name) + " text " + std::to_string(row.id));
      const std::string bytes = table.GetText(row.id);
      EXPECT_EQ(platform::CodePageToUtf8(bytes, row.codePage), row.utf8);
      // One byte per character: the text is stored in the code page, not as UTF-8.
      std::size_t characters = 0;
      // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per character: "ä"
      // is two UTF-8 bytes but one character, so "vollständig" has 11 characters and must be
      // stored as 11 bytes.
      for (const char* p = row.utf8; *p; ++p) characters += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
      EXPECT_EQ(bytes.size(), characters);
    }
  }
}

TEST(LocalizedStringsTest, LanguageChoiceFollowsThePrimaryLanguageOnly) {
  // de_CH still gives German, since only the part before the underscore counts; fr_FR, C and an
  // unset LANG all fall back to English.
  const std::pair<const char*, const char*> cases[] = {
      {"de_CH.UTF-8", "&Abbrechen"}, {"de_DE", "&Abbrechen"}, {"pl_PL", "&Anuluj"},
      {"fr_FR", "&Cancel"},          {"C", "&Cancel"},        {nullptr, "&Cancel"}};
  for (const auto& [locale, cancel] : cases) {
    SCOPED_TRACE(locale ? locale : "(unset)");
    const CLocalizedStrings table = TableFor(locale);
    EXPECT_EQ(table.GetText(2), cancel);
    // Text 1 reads "Status:" in every language, so it stays the same whatever the choice.
    EXPECT_EQ(table.GetText(1), "Status:");
  }
}

TEST(LocalizedStringsTest, UnknownIdsGiveEmptyTexts) {
  const CLocalizedStrings table = TableFor("en_US");
  // Ids 0 and 11 lie outside the table's range of 1 to 10.
  EXPECT_EQ(table.GetText(0), "");
  EXPECT_EQ(table.GetText(11), "");
}

TEST(LocalizedStringsTest, SetControlTextSkipsNullDialogsAndMissingControls) {
  const CLocalizedStrings table = TableFor("pl_PL");
  platform::HeadlessHost host;
  platform::DialogHandler handler;
  platform::DialogTemplate dialog;
  dialog.controls = {{1002, platform::ControlClass::Static, "old", platform::style::kVisible, {}}};
  host.Open(dialog, handler);
  const platform::Window self(&host, platform::kDialogWindow);

  // A null dialog and a control id the dialog lacks must both leave the existing text untouched.
  table.SetControlText(nullptr, 1002, 4);
  table.SetControlText(&self, 4242, 4);
  EXPECT_EQ(host.Control(1002).text, "old");
  table.SetControlText(&self, 1002, 4);
  // The control receives the stored cp1250 bytes, so they are decoded before they are compared.
  EXPECT_EQ(platform::CodePageToUtf8(host.Control(1002).text, 1250), "Ściąganie listy serwerów...");
}

}  // namespace
