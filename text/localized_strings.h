// The ten UI texts in the user's language (English, German or Polish), stored in that
// language's code page and looked up by id.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/window.h"

// Primary language id of the user's UI language; 0 when the system cannot tell.
std::uint16_t GetUILanguage();

class CLocalizedStrings {
 public:
  CLocalizedStrings();
  virtual ~CLocalizedStrings() = default;

  // A copy of the text; empty for an id the table does not hold.
  [[nodiscard]] std::string GetText(std::uint32_t nTextId) const;
  // Sets the dialog control's text; nothing when the dialog is null or lacks the control.
  void SetControlText(const platform::Window* pDialog, platform::ControlId nControlId, std::uint32_t nTextId) const;

 private:
  void LoadGerman();
  void LoadEnglish();
  void LoadPolish();

  std::map<std::uint32_t, std::string> m_texts;
};

extern CLocalizedStrings g_texts;
