// Any text a server may send as a list: reading its signed block never crashes, a block read
// is exactly what the text says (its fields print back to the same lines, the signature line
// starts where the signed part ends, nothing follows it), and checking it against a key only
// ever refuses what was not signed with that key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/list_verification.h"
#include "setup/signed_block.h"

namespace {
// tests/keys/list_key_1.pem's public point.
const char kKey[] =
    "04165713208548e5bd1fea0f218fd91592a0d380fc40a07a8c22424bf955387ba590afce7e4892e89d3ec71217bbb24e9bad105b610a6503775458827396c66aba";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const CSignedBlockParse parse = ParseSignedBlock(text);
  if (parse.block.has_value() == !parse.strProblem.empty()) std::abort();
  if (!parse.block) return 0;

  const CSignedBlock& block = *parse.block;
  const std::size_t markerEnd = EndOfMarkerLine(text);
  if (markerEnd == std::string::npos || markerEnd >= block.nSignedLength || block.nSignedLength >= text.size()) {
    std::abort();
  }
  const std::string tail = text.substr(block.nSignedLength);
  const std::string signature = "signature " + ToHex(block.signature.data(), block.signature.size());
  if (tail != signature + "\n" && tail != signature + "\r\n") std::abort();
  const std::string body = text.substr(markerEnd, block.nSignedLength - markerEnd);
  for (const std::string& line :
       {"package-size " + std::to_string(block.nPackageSize), "serial " + std::to_string(block.nSerial),
        "expires " + FormatUtcTime(block.tExpires),
        "package-sha256 " + ToHex(block.packageSha256.data(), block.packageSha256.size())}) {
    if (body.find(line) == std::string::npos) std::abort();
  }

  platform::crypto::PublicKey key{};
  if (!FromHex(kKey, key.data(), key.size())) std::abort();
  const CListCheck check = VerifyServerList(text, {&key, 1}, block.tExpires - 1, block.nSerial);
  if (check.verdict != ListVerdict::kAccepted && check.verdict != ListVerdict::kBadSignature) std::abort();
  return 0;
}
