/*
 * Produces a server list's signed form. It keeps the text through the "*EOF*" line, appends the
 * package size, the SHA-256 hex, the serial and the expiry, signs all of that, and appends the
 * signature line. FactsOf supplies the size and digest.
 */
#include "tools/publish/list_signing.h"

#include "setup/signed_block.h"

namespace publish {

PackageFacts FactsOf(std::string_view package) {
  // The size is narrowed to 32 bits; SignCommand refuses packages above 0xFFFFFFFF bytes before
  // calling this.
  return {static_cast<std::uint32_t>(package.size()), platform::crypto::Sha256Of(package)};
}

std::optional<std::string> SignServerList(std::string_view list, const PackageFacts& package, std::uint32_t serial,
                                          std::int64_t expiresUtc, const PrivateKey& key, std::string& error) {
  const std::size_t markerEnd = EndOfMarkerLine(list);
  if (markerEnd == std::string_view::npos) {
    error = "the list has no \"*EOF*\" line";
    return std::nullopt;
  }
  // The block's lines end as the marker's does.
  const std::string_view newline = list.substr(0, markerEnd).ends_with("\r\n") ? "\r\n" : "\n";
  // Anything after the marker line, such as an earlier block, is dropped here.
  std::string text(list.substr(0, markerEnd));
  text.append("package-size ").append(std::to_string(package.size)).append(newline);
  text.append("package-sha256 ").append(ToHex(package.sha256.data(), package.sha256.size())).append(newline);
  text.append("serial ").append(std::to_string(serial)).append(newline);
  text.append("expires ").append(FormatUtcTime(expiresUtc)).append(newline);
  // The signature covers the list and the four lines above, but not the signature line itself.
  const auto signature = key.Sign(text);
  if (!signature) {
    error = "the key could not sign";
    return std::nullopt;
  }
  text.append("signature ").append(ToHex(signature->data(), signature->size())).append(newline);
  return text;
}

}  // namespace publish
