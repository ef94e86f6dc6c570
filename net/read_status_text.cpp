#include "net/read_status_text.h"

#include <charconv>
#include <cstring>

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
  char* out = m_szText + Compose(dwCount).size();
  out = Append(out, " (");
  // Fixed notation with a precision is specified to write what printf's "%.*f" writes.
  out = std::to_chars(out, std::end(m_szText), dKbPerSecond, std::chars_format::fixed, 1).ptr;
  out = Append(out, " Kb/s)");
  return {m_szText, static_cast<std::size_t>(out - m_szText)};
}
