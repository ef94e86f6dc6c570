// The status line of a running download: "Read <count> bytes", or with the average speed
// "Read <count> bytes (<speed> Kb/s)", written exactly as the formats "Read %u bytes" and
// "Read %u bytes (%.1f Kb/s)" write them in the "C" locale: the program's texts are not
// localized, so the speed has a decimal point whatever locale the window toolkit has set.
// Composed without printf, whose set-up per call costs more than the rest of the work for one
// 2048-byte block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/one_decimal.h"

class CReadStatusText {
 public:
  std::string_view Compose(std::uint32_t dwCount);
  std::string_view Compose(std::uint32_t dwCount, double dKbPerSecond);

 private:
  // Room for the words, the longest count and the longest speed.
  static constexpr std::size_t kCapacity = 64 + kOneDecimalMaxSize;
  char m_szText[kCapacity];
};
