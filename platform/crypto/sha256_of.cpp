/*
 * Hashes a whole string in one call with a fresh Sha256.
 */
#include "platform/crypto.h"

namespace platform::crypto {

Digest Sha256Of(std::string_view data) {
  Sha256 hasher;
  hasher.Update(data.data(), data.size());
  return hasher.Finish();
}

}  // namespace platform::crypto
