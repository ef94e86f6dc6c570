// The ten UI texts in the user's language (English, German or Polish), stored in that
// language's code page and looked up by id.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/window.h"

// The texts' ids.
namespace text_id {
inline constexpr std::uint32_t kStatusGroup = 1;       // "Status:", the status frame's label
inline constexpr std::uint32_t kCancelButton = 2;      // the Cancel button
inline constexpr std::uint32_t kReloadLink = 3;        // the link to the manual-download page
inline constexpr std::uint32_t kDownloadingList = 4;   // the status line at the start
inline constexpr std::uint32_t kFileSaved = 5;         // after a save
inline constexpr std::uint32_t kCancelling = 6;        // the status line after Cancel
inline constexpr std::uint32_t kDownloadComplete = 7;  // the status line once the package started
inline constexpr std::uint32_t kCloseButton = 8;       // Cancel's text once there is nothing to cancel
inline constexpr std::uint32_t kNoMirrorList = 9;      // the message when no mirror delivered
inline constexpr std::uint32_t kSaveButton = 10;       // the Save button
}  // namespace text_id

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
