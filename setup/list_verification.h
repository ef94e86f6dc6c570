// Whether a server list may be used by a program with built-in keys: it must carry a signed
// block (see signed_block.h) signed by one of the keys, not be past its expiry time, and not be
// older (by serial) than a list accepted before.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The keys built into this program, each as 130 hex digits (the uncompressed point); none in a
// build without keys. Defined by the program (a source generated from its key file), so that
// test programs can bring their own.
std::span<const std::string_view> BuiltInListKeyTexts();

// The built-in keys as points; a text that is not one is left out.
[[nodiscard]] std::vector<platform::crypto::PublicKey> BuiltInListKeys();
