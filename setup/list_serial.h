// The highest serial of a signed server list this user's program has accepted, kept beside
// the user's other settings (HKEY_CURRENT_USER\Software\Keldane\Quillon, value
// "_SETUP_LIST_SERIAL"), so that an older list handed out later is refused.
#pragma once

#include <cstdint>

// 0 when none was kept.
[[nodiscard]] std::uint32_t HighestAcceptedListSerial();
// Keeps nSerial when it is higher than the one kept; false when it could not be written.
bool RememberAcceptedListSerial(std::uint32_t nSerial);
