/*
 * Decides whether a server list may be used: its signed block must parse, its signature must
 * verify under one of the given keys, and it must be neither expired nor rolled back. The checks
 * run in that order, and the first failure sets the verdict and the reason.
 */
#include "setup/list_verification.h"

namespace {

CListCheck Refused(ListVerdict verdict, std::string_view why) {
  CListCheck check;
  check.verdict = verdict;
  check.strReason = std::string("Server list refused: ").append(why);
  return check;
}

}  // namespace

CListCheck VerifyServerList(std::string_view strList, std::span<const platform::crypto::PublicKey> keys,
                            std::int64_t tNowUtc, std::uint32_t nHighestSerial) {
  const CSignedBlockParse parse = ParseSignedBlock(strList);
  if (!parse.block) {
    // No marker line, or nothing after it, counts as unsigned; a block that is there but
    // unreadable is malformed, with the parser's problem as the reason.
    return Refused(parse.bPresent ? ListVerdict::kMalformed : ListVerdict::kUnsigned,
                   parse.bPresent ? parse.strProblem : "it is not signed");
  }
  const CSignedBlock& block = *parse.block;
  const std::string_view signedPart = strList.substr(0, block.nSignedLength);
  bool bSigned = false;
  for (const platform::crypto::PublicKey& key : keys) {
    if (platform::crypto::VerifyP256(key, signedPart, block.signature)) {
      bSigned = true;
      break;
    }
  }
  CListCheck check;
  if (!bSigned) {
    check = Refused(ListVerdict::kBadSignature, "its signature does not match");
  } else if (tNowUtc >= block.tExpires) {
    check = Refused(ListVerdict::kExpired, "it expired at " + FormatUtcTime(block.tExpires));
  } else if (block.nSerial < nHighestSerial) {
    check = Refused(ListVerdict::kRolledBack, "it is older than one used before (serial " +
                                                  std::to_string(block.nSerial) + ", before " +
                                                  std::to_string(nHighestSerial) + ")");
  } else {
    check.verdict = ListVerdict::kAccepted;
  }
  check.block = block;
  return check;
}
