// keygen, sign, verify and lint.
#include "tools/publish/commands.h"

#include <chrono>

#include "setup/list_verification.h"
#include "setup/signed_block.h"
#include "tools/publish/lint.h"
#include "tools/publish/list_signing.h"
#include "tools/publish/options.h"
#include "tools/publish/tool_files.h"

namespace publish {
namespace {

constexpr std::uint32_t kSmallestPackage = 1000000;  // the loader refuses anything smaller

// The current time in whole seconds since the system clock's epoch, the scale used for expiry
// times.
std::int64_t NowUtc() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "2027-06-30T00:00:00Z", or "30d" for that many days from now.
std::optional<std::int64_t> ParseExpiry(const std::string& text) {
  // size() > 1 keeps a bare "d" out of the days form. "30d" gives now + 30 * 86400 = now + 2592000
  // seconds; anything else is parsed as a UTC time.
  if (text.size() > 1 && text.back() == 'd') {
    const auto days = ParseNumber(text.substr(0, text.size() - 1));
    // The 36500-day cap keeps days * 86400 far from overflowing an int64.
    if (!days || *days > 36500) return std::nullopt;
    return NowUtc() + static_cast<std::int64_t>(*days) * 86400;
  }
  return ParseUtcTime(text);
}

int Usage(std::ostream& err, const std::string& problem, const char* usage) {
  // Every usage error exits with status 2.
  err << "kestrel-publish: " << problem << "\nusage: kestrel-publish " << usage << "\n";
  return 2;
}

}  // namespace

int KeygenCommand(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  const char* usage = "keygen PRIVATE_KEY_FILE";
  // Rejecting a leading "--" stops an option from being taken as the key file name.
  if (arguments.size() != 1 || arguments[0].starts_with("--")) return Usage(err, "one file name expected", usage);
  const auto key = PrivateKey::Generate();
  if (!key) {
    err << "kestrel-publish: no key could be made\n";
    return 2;
  }
  if (!CreatePrivateFile(arguments[0], key->ToPem())) {
    err << "kestrel-publish: cannot create " << arguments[0] << " (it must not exist yet)\n";
    return 2;
  }
  const platform::crypto::PublicKey publicKey = key->Public();
  // The public key alone goes to out so it can be redirected; the instructions go to err.
  out << ToHex(publicKey.data(), publicKey.size()) << "\n";
  err << "Private key written to " << arguments[0] << " (owner only). The line above is the public key: put it\n"
      << "in the key file that -DKESTREL_LIST_KEYS names (one or two keys, one a line).\n";
  return 0;
}

int SignCommand(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  const char* usage =
      "sign --key PRIVATE_KEY_FILE --package PACKAGE_FILE --expires 2027-06-30T00:00:00Z|30d\n"
      "                            [--serial N] [--output SIGNED_LIST] LIST";
  std::string error;
  const auto options = ParseOptions(arguments, {"key", "package", "expires", "serial", "output"}, {}, error);
  if (!options) return Usage(err, error, usage);
  if (options->positional.size() != 1) return Usage(err, "one list file expected", usage);
  if (!options->Value("key") || !options->Value("package") || !options->Value("expires")) {
    return Usage(err, "--key, --package and --expires are needed", usage);
  }
  const auto list = ReadWholeFile(options->positional[0]);
  const auto pem = ReadWholeFile(*options->Value("key"));
  const auto package = ReadWholeFile(*options->Value("package"));
  if (!list || !pem || !package) {
    // Names the first unreadable file in the order list, key, package.
    err << "kestrel-publish: cannot read the " << (!list ? "list" : !pem ? "key" : "package") << " file\n";
    return 2;
  }
  const auto key = PrivateKey::FromPem(*pem);
  if (!key) {
    err << "kestrel-publish: " << *options->Value("key") << " is not a P-256 private key\n";
    return 2;
  }
  // Sizes go into 32-bit fields, hence the 0xFFFFFFFF ceiling. A 999999-byte package is refused
  // here.
  if (package->size() < kSmallestPackage || package->size() > 0xFFFFFFFFu) {
    err << "kestrel-publish: the package has " << package->size()
        << " bytes; the loader takes 1000000 bytes to 4 GiB\n";
    return 2;
  }
  const auto expires = ParseExpiry(*options->Value("expires"));
  // The expiry must be strictly later than now. "0d" yields the first NowUtc(), which is never
  // later than the second call, so it is refused.
  if (!expires || *expires <= NowUtc()) {
    err << "kestrel-publish: --expires must be a future time (2027-06-30T00:00:00Z) or days from now (30d)\n";
    return 2;
  }
  // Serial choice: --serial if given; otherwise one past the serial of a valid block already in
  // the list (serial 7 becomes 8); otherwise 1.
  std::uint32_t serial = 1;
  if (const auto given = options->Value("serial")) {
    const auto number = ParseNumber(*given);
    if (!number) return Usage(err, "--serial takes a whole number up to 4294967295", usage);
    serial = *number;
  } else if (const CSignedBlockParse previous = ParseSignedBlock(*list); previous.block) {
    // Stops the + 1 below from wrapping around to 0.
    if (previous.block->nSerial == 0xFFFFFFFFu) {
      err << "kestrel-publish: the list's serial is the highest there is\n";
      return 2;
    }
    serial = previous.block->nSerial + 1;
  }
  // Any block the list already carries is replaced by the fresh one.
  const auto text = SignServerList(*list, FactsOf(*package), serial, *expires, *key, error);
  if (!text) {
    err << "kestrel-publish: " << error << "\n";
    return 2;
  }
  // With --output the file is written atomically; otherwise the signed list goes to out, and the
  // summary goes to err in either case so out holds only the list.
  if (const auto output = options->Value("output")) {
    if (!WriteFileAtomically(*output, *text)) {
      err << "kestrel-publish: cannot write " << *output << "\n";
      return 2;
    }
  } else {
    out << *text;
  }
  err << "Signed: serial " << serial << ", expires " << FormatUtcTime(*expires) << ", package " << package->size()
      << " bytes.\n";
  return 0;
}

int VerifyCommand(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  const char* usage = "verify --keys PUBLIC_KEY_FILE [--package PACKAGE_FILE] [--kept-serial N] LIST";
  std::string error;
  const auto options = ParseOptions(arguments, {"keys", "package", "kept-serial"}, {}, error);
  if (!options) return Usage(err, error, usage);
  if (options->positional.size() != 1 || !options->Value("keys")) return Usage(err, "--keys and a list expected", usage);
  const auto list = ReadWholeFile(options->positional[0]);
  const auto keyText = ReadWholeFile(*options->Value("keys"));
  if (!list || !keyText) {
    err << "kestrel-publish: cannot read the " << (!list ? "list" : "key") << " file\n";
    return 2;
  }
  const auto keys = ParseKeyFile(*keyText, error);
  if (!keys) {
    err << "kestrel-publish: " << *options->Value("keys") << ": " << error << "\n";
    return 2;
  }
  // 0 when --kept-serial is not given.
  std::uint32_t kept = 0;
  if (const auto given = options->Value("kept-serial")) {
    const auto number = ParseNumber(*given);
    if (!number) return Usage(err, "--kept-serial takes a whole number", usage);
    kept = *number;
  }
  const CListCheck check = VerifyServerList(*list, *keys, NowUtc(), kept);
  // A refused list is a finding, not an input error: the reason goes to out and the exit status is
  // 1.
  if (check.verdict != ListVerdict::kAccepted) {
    out << check.strReason << "\n";
    return 1;
  }
  const CSignedBlock& block = check.block;
  out << "Server list accepted: serial " << block.nSerial << ", expires " << FormatUtcTime(block.tExpires)
      << ", package " << block.nPackageSize << " bytes, SHA-256 "
      << ToHex(block.packageSha256.data(), block.packageSha256.size()) << "\n";
  if (const auto path = options->Value("package")) {
    const auto package = ReadWholeFile(*path);
    if (!package) {
      err << "kestrel-publish: cannot read the package file\n";
      return 2;
    }
    const PackageFacts facts = FactsOf(*package);
    // The size is compared before the hash, so a wrong size is reported first.
    if (package->size() != block.nPackageSize) {
      out << "Package refused: it is " << package->size() << " bytes, the signed list says " << block.nPackageSize
          << "\n";
      return 1;
    }
    if (facts.sha256 != block.packageSha256) {
      out << "Package refused: its SHA-256 is not the one the signed list names\n";
      return 1;
    }
    out << "Package matches the signed list.\n";
  }
  return 0;
}

int LintCommand(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.size() != 1 || arguments[0].starts_with("--")) return Usage(err, "one list file expected", "lint LIST");
  const auto list = ReadWholeFile(arguments[0]);
  if (!list) {
    err << "kestrel-publish: cannot read " << arguments[0] << "\n";
    return 2;
  }
  // Any number of warnings above 0 becomes exit status 1.
  return LintServerList(*list, out) == 0 ? 0 : 1;
}

}  // namespace publish
