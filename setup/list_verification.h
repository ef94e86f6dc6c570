// Whether a server list may be used by a program with built-in keys: it must carry a signed
// block (see signed_block.h) signed by one of the keys, not be past its expiry time, and not be
// older (by serial) than a list accepted before.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypto.h"
#include "setup/signed_block.h"

enum class ListVerdict { kAccepted, kUnsigned, kMalformed, kBadSignature, kExpired, kRolledBack };

struct CListCheck {
  ListVerdict verdict = ListVerdict::kUnsigned;
  std::string strReason;  // the status line's text when refused; empty when accepted
  CSignedBlock block;     // valid from kBadSignature on
};

[[nodiscard]] CListCheck VerifyServerList(std::string_view strList, std::span<const platform::crypto::PublicKey> keys,
                                          std::int64_t tNowUtc, std::uint32_t nHighestSerial);
