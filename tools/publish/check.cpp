// check: every mirror of a list probed as the loader probes it, optionally downloaded in full
// and compared with the signed list; a table, and an exit status for a cron job.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "net/http_downloader.h"
#include "platform/http.h"
#include "setup/mirror_list.h"
#include "setup/signed_block.h"
#include "tools/publish/commands.h"
#include "tools/publish/options.h"
#include "tools/publish/tool_files.h"

namespace publish {
namespace {

const char kPackageName[] = "Setup_FREE.exe";
// A probe that reports a smaller length gets a "too small" result, matching the loader's minimum.
constexpr std::uint32_t kSmallestPackage = 1000000;

// One row of the table. length stays "-" when the probe fails, and good is set only on the final
// success path. milliseconds holds the probe time, or the download time in full mode.
struct MirrorResult {
  std::string url;
  std::string length = "-";
  long long milliseconds = 0;
  std::string verdict;
  bool good = false;
};

// The distinct prefixes in the order the list names them.
std::vector<std::string> DistinctPrefixes(const std::string& list) {
  std::vector<std::string> prefixes;
  const CMirrorList mirrors(list);
  for (const std::string& prefix : mirrors.Mirrors()) {
    // Each unit of a line's weight appears as a separate entry in Mirrors(). A linear search keeps
    // only the first occurrence, in list order, so a line of weight 3 is checked once.
    if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(prefix);
  }
  return prefixes;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

MirrorResult CheckMirror(CHttpDownloader& downloader, const std::string& url, const CSignedBlock* pSigned, bool full) {
  MirrorResult result;
  result.url = url;
  std::string lastModified;
  std::uint32_t length = 0;
  std::uint32_t status = 0;
  const auto start = std::chrono::steady_clock::now();
  // Fills length and the HTTP status; only this call is timed for the probe.
  const bool probed = downloader.ProbeUrl(url, lastModified, length, status, nullptr, platform::Window());
  result.milliseconds = MillisecondsSince(start);
  if (!probed) {
    // When no HTTP status came back, the session's last status line, if there is a session,
    // explains the failure.
    const std::string line = downloader.GetSession() ? downloader.GetSession()->m_strStatus : std::string();
    // For example, status 404 gives "probe failed: HTTP 404"; status 0 with no session line gives
    // just "probe failed".
    result.verdict = status != 0 ? "probe failed: HTTP " + std::to_string(status)
                                 : "probe failed" + (line.empty() ? std::string() : ": " + line);
    return result;
  }
  result.length = std::to_string(length);
  if (length < kSmallestPackage) {
    result.verdict = "too small: the loader needs 1000000 bytes";
    return result;
  }
  // Without a signed block, only the minimum size is checked.
  if (pSigned && length != pSigned->nPackageSize) {
    result.verdict = "size differs from the signed " + std::to_string(pSigned->nPackageSize);
    return result;
  }
  if (full) {
    platform::crypto::Sha256 hasher;
    std::string body;
    const auto downloadStart = std::chrono::steady_clock::now();
    (void)downloader.DownloadToMemory(url, body, nullptr, platform::Window(), platform::Window(), 0, &hasher);
    result.milliseconds = MillisecondsSince(downloadStart);
    if (body.size() != length) {
      result.verdict = "download ended after " + std::to_string(body.size()) + " bytes";
      return result;
    }
    // The hash is compared only for a signed list; an unsigned full run checks only that the whole
    // body arrived.
    if (pSigned && hasher.Finish() != pSigned->packageSha256) {
      result.verdict = "package differs from the signed one (SHA-256)";
      return result;
    }
  }
  result.verdict = full ? (pSigned ? "ok, package matches" : "ok, downloaded") : "ok";
  result.good = true;
  return result;
}

void PrintTable(const std::vector<MirrorResult>& results, std::ostream& out) {
  // Starts at 6, the width of the "mirror" heading, so width - 6 and width - url.size() cannot go
  // below zero.
  std::size_t width = 6;
  for (const MirrorResult& result : results) width = std::max(width, result.url.size());
  char line[128];
  out << "mirror" << std::string(width - 6, ' ') << "      length       ms  result\n";
  for (const MirrorResult& result : results) {
    // Right-aligns the length in 10 columns and the time in 8, lining up under the header's
    // "length" and "ms"; snprintf truncates anything longer than the 128-byte buffer.
    std::snprintf(line, sizeof line, "  %10s %8lld  ", result.length.c_str(), result.milliseconds);
    out << result.url << std::string(width - result.url.size(), ' ') << line << result.verdict << "\n";
  }
}

}  // namespace

int CheckCommand(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  std::string error;
  // No value options are accepted; "full" is the only flag.
  const auto options = ParseOptions(arguments, {}, {"full"}, error);
  if (!options || options->positional.size() != 1) {
    err << "kestrel-publish: " << (options ? "one list expected" : error)
        << "\nusage: kestrel-publish check [--full] LIST_FILE|http://…/SetupServers.txt\n";
    return 2;
  }
  // Held until the function returns, so HTTP stays initialised for the list download and every
  // mirror check.
  const platform::http::GlobalInit client;
  CHttpDownloader downloader;
  const std::string& source = options->positional[0];
  std::string list;
  if (source.starts_with("http://")) {
    if (!downloader.DownloadToMemory(source, list, nullptr, platform::Window(), platform::Window(), 0)) {
      err << "kestrel-publish: the list could not be downloaded from " << source << "\n";
      return 2;
    }
  } else if (const auto text = ReadWholeFile(source)) {
    list = *text;
  } else {
    err << "kestrel-publish: cannot read " << source << "\n";
    return 2;
  }

  const CSignedBlockParse block = ParseSignedBlock(list);
  // An unsigned list is not an error: checking continues with the size minimum only.
  if (!block.block) {
    out << "The list is not signed (" << block.strProblem << "): sizes are checked against the loader's minimum only.\n";
  }
  // Points into block, which lives until the function returns.
  const CSignedBlock* pSigned = block.block ? &*block.block : nullptr;
  const std::vector<std::string> prefixes = DistinctPrefixes(list);
  if (prefixes.empty()) {
    err << "kestrel-publish: the list names no mirror\n";
    return 2;
  }
  std::vector<MirrorResult> results;
  // Progress goes to err, so out carries only the table and the summary.
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    const std::string url = prefixes[i] + kPackageName;
    err << "[" << i + 1 << "/" << prefixes.size() << "] " << (options->Flag("full") ? "downloading " : "probing ")
        << url << " ..." << std::endl;
    results.push_back(CheckMirror(downloader, url, pSigned, options->Flag("full")));
    err << "[" << i + 1 << "/" << prefixes.size() << "] " << results.back().verdict << std::endl;
  }
  PrintTable(results, out);
  const auto bad = std::count_if(results.begin(), results.end(), [](const MirrorResult& r) { return !r.good; });
  out << results.size() - static_cast<std::size_t>(bad) << " of " << results.size() << " mirrors good\n";
  // Exit status 1 if even one mirror failed.
  return bad == 0 ? 0 : 1;
}

}  // namespace publish
