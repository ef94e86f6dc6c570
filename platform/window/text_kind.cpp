/*
 * Copies non-digits and turns each digit run into one '#': "10.5" becomes "#.#".
 */
#include "platform/window/text_kind.h"

#include <cctype>

namespace platform {

std::string TextKind(std::string_view text) {
  std::string kind;
  kind.reserve(text.size());
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      kind += c;
    } else if (kind.empty() || kind.back() != '#') {
      kind += '#';
    }
  }
  return kind;
}

}  // namespace platform
