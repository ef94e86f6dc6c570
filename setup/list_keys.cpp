/*
 * Parses each built-in key text as hex into a public key, leaving out any that FromHex rejects.
 */
#include "setup/list_keys.h"

#include "setup/signed_block.h"

std::vector<platform::crypto::PublicKey> BuiltInListKeys() {
  std::vector<platform::crypto::PublicKey> keys;
  for (const std::string_view text : BuiltInListKeyTexts()) {
    platform::crypto::PublicKey key{};
    if (FromHex(text, key.data(), key.size())) keys.push_back(key);
  }
  return keys;
}
