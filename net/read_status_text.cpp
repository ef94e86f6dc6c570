/*
 * Composes the download status text into a fixed member buffer. The returned view points into that
 * buffer and is valid only until the next Compose.
 */
#include "net/read_status_text.h"

#include <charconv>
#include <cstring>

#include "net/one_decimal.h"

namespace {

char* Append(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

std::string_view CReadStatusText::Compose(std::uint32_t dwCount) {
  char* out = Append(m_szText, "Read ");
  out = std::to_chars(out, std::end(m_szText), dwCount).ptr;
  out = Append(out, " bytes");
  return {m_szText, static_cast<std::size_t>(out - m_szText)};
}

std::string_view CReadStatusText::Compose(std::uint32_t dwCount, double dKbPerSecond) {
  // Writes the plain text first, then appends the speed: 2048 bytes at 12.34 give "Read 2048 bytes
  // (12.3 Kb/s)".
  char* out = m_szText + Compose(dwCount).size();
  out = Append(out, " (");
  out = WriteOneDecimal(out, dKbPerSecond);
  out = Append(out, " Kb/s)");
  return {m_szText, static_cast<std::size_t>(out - m_szText)};
}
