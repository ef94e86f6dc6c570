// Signing a server list: the list up to its "*EOF*" line, then the signed block for a package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto.h"
#include "tools/publish/signing.h"

namespace publish {

struct PackageFacts {
  std::uint32_t size = 0;
  platform::crypto::Digest sha256{};
};

// The facts of a package's bytes.
[[nodiscard]] PackageFacts FactsOf(std::string_view package);

// The list with a fresh signed block after its "*EOF*" line; any block it carried is replaced.
// Nothing, with `error` set, when the list has no "*EOF*" line or the key cannot sign.
[[nodiscard]] std::optional<std::string> SignServerList(std::string_view list, const PackageFacts& package,
                                                        std::uint32_t serial, std::int64_t expiresUtc,
                                                        const PrivateKey& key, std::string& error);

}  // namespace publish
