/*
 * Maps ISO 639-1 codes to Windows primary language ids and derives the process code page from the
 * UI language: Polish gives 1250, any other language or none gives 1252. Both conversions look up
 * the code page on each call.
 */
#include <array>
#include <utility>

#include "platform/locale.h"
#include "platform/locale/codepages.h"

namespace platform {
namespace {

// ISO 639-1 code -> Windows primary language id.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 36> kPrimaryLanguages{{
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E},
    {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
}};

constexpr std::uint16_t kPolish = 0x15;

}  // namespace

std::uint16_t PrimaryLanguageFromCode(std::string_view code) {
  // A linear scan: "nb" and "no" both give 0x14, and an empty or unlisted code gives 0.
  for (const auto& [iso, id] : kPrimaryLanguages) {
    if (iso == code) return id;
  }
  return 0;
}

int ProcessCodePage() {
  const auto language = UserDefaultUiLanguage();
  // The low 10 bits hold the primary language, e.g. 0x0415 & 0x3FF = 0x15, Polish.
  return language && (*language & 0x3FF) == kPolish ? 1250 : 1252;
}

std::string WindowTextToUtf8(std::string_view text) {
  return CodePageToUtf8(text, ProcessCodePage());
}

std::string Utf8ToWindowText(std::string_view text) { return Utf8ToCodePage(text, ProcessCodePage()); }

}  // namespace platform
