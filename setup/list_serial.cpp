/*
 * Reads and stores the highest accepted list serial as a per-user registry DWORD. A missing key, a
 * missing value or a value of the wrong size reads as 0. Storing never lowers it, and an equal or
 * lower serial succeeds without writing.
 */
#include "setup/list_serial.h"

#include "platform/registry.h"

namespace {
namespace registry = platform::registry;
const char kSettingsKey[] = "Software\\Keldane\\Quillon";
const char kSerialValue[] = "_SETUP_LIST_SERIAL";
}  // namespace

std::uint32_t HighestAcceptedListSerial() {
  registry::Key key;
  if (key.Open(registry::Root::kCurrentUser, kSettingsKey) != registry::error::kSuccess) return 0;
  std::uint32_t nSerial = 0;
  std::uint32_t size = sizeof nSerial;
  if (key.QueryValue(kSerialValue, &nSerial, &size) != registry::error::kSuccess || size != sizeof nSerial) return 0;
  return nSerial;
}

bool RememberAcceptedListSerial(std::uint32_t nSerial) {
  if (nSerial <= HighestAcceptedListSerial()) return true;
  return registry::TheRegistry().SetDwordValue(registry::Root::kCurrentUser, kSettingsKey, kSerialValue, nSerial) ==
         registry::error::kSuccess;
}
