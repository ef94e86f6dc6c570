/*
 * Chooses one of three built-in tables of UI texts when the object is constructed, based on the
 * user's UI language, and then serves those texts by id. The constructor asks GetUILanguage and
 * calls exactly one loader, which fills m_texts with ids 1 to 10. After that, GetText and
 * SetControlText only read the table.
 */
#include "text/localized_strings.h"

#include "platform/locale.h"

namespace {
constexpr std::uint16_t kLanguageGerman = 0x07;
constexpr std::uint16_t kLanguagePolish = 0x15;
}  // namespace

std::uint16_t GetUILanguage() {
  const auto language = platform::UserDefaultUiLanguage();
  // The mask keeps the low 10 bits, the primary-language part, so every regional variant of German
  // or Polish gives the same value. A missing language becomes 0 and so falls to English.
  return language ? static_cast<std::uint16_t>(*language & 0x3FF) : 0;
}

CLocalizedStrings::CLocalizedStrings() {
  // Any value other than the two named ones, including 0, selects English.
  switch (GetUILanguage()) {
    case kLanguageGerman:
      LoadGerman();
      break;
    case kLanguagePolish:
      LoadPolish();
      break;
    default:
      LoadEnglish();
      break;
  }
}

std::string CLocalizedStrings::GetText(std::uint32_t nTextId) const {
  const auto found = m_texts.find(nTextId);
  // find is used rather than operator[] so the method stays const and an unknown id adds no entry;
  // such an id yields an empty string.
  return found == m_texts.end() ? std::string() : found->second;
}

void CLocalizedStrings::SetControlText(const platform::Window* pDialog, platform::ControlId nControlId,
                                       std::uint32_t nTextId) const {
  // Both a null pointer and a dialog whose window is empty are ignored.
  if (!pDialog || !*pDialog) return;
  const platform::Window control = pDialog->GetDlgItem(nControlId);
  if (control) control.SetWindowText(GetText(nTextId));
}

// Texts are bytes in the language's code page: German Windows-1252, Polish Windows-1250.
void CLocalizedStrings::LoadGerman() {
  // Keys 1 to 10 match the text_id constants; an id a loader leaves out reads back as empty text.
  m_texts[1] = "Status:";
  m_texts[2] = "&Abbrechen";
  m_texts[3] = "Klicken Sie HIER, wenn das Programm Probleme beim Herunterladen des Installations-Packets hat";
  m_texts[4] = "Server-Liste wird herruntergeladen...";
  m_texts[5] = "Datei gespeichert!";
  m_texts[6] = "Abbruch...";
  m_texts[7] = "Download vollst\xE4ndig!";
  m_texts[8] = "&Schliessen";
  m_texts[9] = "Fehler w\xE4hrend des Abbrufs der Liste verf\xFCgbarer Spiegel (Mirrors). Starte Web Browser, um das Installations-Packet direkt runterzuladen.";
  m_texts[10] = "&Installations-Packet f\xFCr sp\xE4tere Wiederverwendung speichern";
}

void CLocalizedStrings::LoadEnglish() {
  m_texts[1] = "Status:";
  m_texts[2] = "&Cancel";
  m_texts[3] = "Click HERE if this application has problems downloading  setup package";
  m_texts[4] = "Dloading list of servers...";
  m_texts[5] = "File saved!";
  m_texts[6] = "Aborting...";
  m_texts[7] = "Download complete!";
  m_texts[8] = "&Close";
  m_texts[9] = "Error while getting a list of available mirrors. Starting web browser to download setup file directly.";
  m_texts[10] = "&Save setup package for later reuse";
}

void CLocalizedStrings::LoadPolish() {
  m_texts[1] = "Status:";
  m_texts[2] = "&Anuluj";
  m_texts[3] = "Kliknij TUTAJ je\xBF" "eli aplikacja ma problemy ze sci\xB9gni\xEA" "ciem instalatora";
  m_texts[4] = "\x8C" "ci\xB9ganie listy serwer\xF3w...";
  m_texts[5] = "Plik zapisany!";
  m_texts[6] = "Przerywanie...";
  m_texts[7] = "Pobieranie zako\xF1" "czone!";
  m_texts[8] = "&Zamknij";
  m_texts[9] = "Nie uda\xB3o si\xEA pobra\xE6 listy serwer\xF3w. Uruchomiona zostanie przegl\xB9" "darka WWW aby pobra\xE6 plik bezpo\x9Crednio.";
  m_texts[10] = "Z&apisz \x9C" "ci\xB9gni\xEAty instalator by u\xBFy\xE6 go ponownie";
}
