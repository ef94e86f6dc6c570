/*
 * Opens a URL by one of two routes: the browser command registered for http with the URL put into
 * it, or the shell's open. A per-user registry number picks the first route unless it reads 0. The
 * browser command is read from the registry once and cached in g_strBrowserCommand. Registry text
 * comes through ReadRegistryString, which retries with a larger buffer when it is told more data
 * is waiting.
 */
#include "link/open_url.h"

#include <climits>
#include <memory>
#include <new>
#include <string_view>

#include "platform/shell.h"

namespace {

using platform::registry::Key;
using platform::registry::Root;
namespace registry_error = platform::registry::error;

constexpr const char* kProductKey = "Software\\Keldane\\Quillon";
constexpr const char* kSmartOpenValue = "_SETUP_USE_SMART_OPEN_URL";
constexpr const char* kBrowserCommandKey = "http\\shell\\open\\command";
// The first read's buffer as declared to the registry; one byte more is allocated.
constexpr std::uint32_t kFirstReadSize = 50;
constexpr std::uint32_t kLastWinExecError = 31;

// The text of `size` bytes read from the registry: up to the first NUL, and never past them.
std::string TextOf(const char* bytes, std::uint32_t size) {
  // A view of exactly `size` bytes: with no NUL, find gives npos and substr keeps them all, so a
  // value stored without a terminator is read whole and never past its end.
  const std::string_view read(bytes, size);
  return std::string(read.substr(0, read.find('\0')));
}

// Null instead of an exception when memory runs out; each caller checks for it and gives up.
std::unique_ptr<char[]> Allocate(std::size_t size) { return std::unique_ptr<char[]>(new (std::nothrow) char[size]); }

bool IsCBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// atol as the C locale reads it, without its undefined overflow.
long AsciiToLong(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCBlank(text[i])) ++i;
  // The sign is noted before it is skipped, and digits then accumulate towards it, so LONG_MIN
  // itself can be read. Example: " -12x" skips the blank, sees '-', reads 1 and 2, stops at 'x'
  // and gives -12.
  const bool bNegative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long lValue = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int nDigit = text[i] - '0';
    if (bNegative) {
      if (lValue < (LONG_MIN + nDigit) / 10) return LONG_MIN;
      lValue = lValue * 10 - nDigit;
    } else {
      // Checked before multiplying: when lValue * 10 + nDigit would pass LONG_MAX, the limit is
      // returned and the remaining digits are ignored.
      if (lValue > (LONG_MAX - nDigit) / 10) return LONG_MAX;
      lValue = lValue * 10 + nDigit;
    }
  }
  return lValue;
}

}  // namespace

void OpenUrlInBrowser(const char* lpszUrl, const void* hwndOwner, int nShowCmd) {
  if (!lpszUrl) return;
  // With the default of 1, a missing key or value tries the registered command. Text without
  // digits reads as 0 and sends the URL to the shell.
  const long lSmartOpen = ReadRegistryNumber(kSmartOpenValue, 1, kProductKey, Root::kCurrentUser);
  if (lSmartOpen != 0 && !GetBrowserCommand().empty()) {
    std::string strCommandLine;
    BuildBrowserCommandLine(GetBrowserCommand(), lpszUrl, strCommandLine);
    // An empty line is one that did not fit: the shell opens the URL instead.
    if (!strCommandLine.empty() && platform::TheShell().WinExec(strCommandLine, nShowCmd) > kLastWinExecError) return;
  }
  (void)DynamicShellExecute(hwndOwner, "open", lpszUrl, nullptr, nullptr, nShowCmd);
}

std::string GetBrowserCommand() {
  if (!g_strBrowserCommand.empty()) return g_strBrowserCommand;
  Key key;
  if (key.Open(Root::kClassesRoot, kBrowserCommandKey) != registry_error::kSuccess) return g_strBrowserCommand;
  std::uint32_t dwSize = 0;
  // The first query has no buffer and only learns the size, and the buffer is then allocated at
  // exactly that size. Only a successful second read fills the cache, so after a failure the next
  // call reads again.
  if (key.QueryValue(nullptr, nullptr, &dwSize) == registry_error::kSuccess && dwSize != 0) {
    const std::unique_ptr<char[]> buffer = Allocate(dwSize);
    if (buffer && key.QueryValue(nullptr, buffer.get(), &dwSize) == registry_error::kSuccess) {
      g_strBrowserCommand = TextOf(buffer.get(), dwSize);
    }
  }
  return g_strBrowserCommand;
}

void BuildBrowserCommandLine(const std::string& strCommand, const std::string& strUrl, std::string& strResult) {
  // The process code pages (1250, 1252) are single-byte: a byte search is the code page's own.
  const std::string_view command(strCommand.c_str());
  const std::string_view url(strUrl.c_str());
  if (command.size() >= kBrowserCommandLineLimit) {
    strResult.clear();
    return;
  }
  const std::size_t nFirstOne = command.find("%1");
  const bool bHasTwo = command.find("%2") != std::string_view::npos;
  std::string strLine;
  // Example: with "b.exe" "%1" the URL replaces %1. With b.exe -x %2 "%1" the command is cut at
  // "%1", then a blank and the URL are added. With no %1 at all, the blank and the URL follow the
  // whole command.
  if (nFirstOne != std::string_view::npos && !bHasTwo) {
    strLine.append(command.substr(0, nFirstOne)).append(url).append(command.substr(nFirstOne + 2));
  } else {
    std::size_t nCut = command.find("\"%1\"");
    if (nCut == std::string_view::npos) nCut = nFirstOne;
    strLine.append(command.substr(0, nCut)).append(" ").append(url);
  }
  if (strLine.size() >= kBrowserCommandLineLimit) strLine.clear();
  strResult = std::move(strLine);  // last: the result may be one of the arguments
}

std::intptr_t DynamicShellExecute(const void* /*hwndOwner*/, const char* lpVerb, const char* lpFile,
                                  const char* lpParameters, const char* lpDirectory, int nShowCmd) {
  platform::Shell& shell = platform::TheShell();
  if (!shell.HasOpener()) return 0;
  // A null verb counts as "open". Empty strings count as no parameters and no directory.
  const bool bOpenVerb = !lpVerb || std::string_view(lpVerb) == "open";
  const bool bPlainOpen = (!lpParameters || !*lpParameters) && (!lpDirectory || !*lpDirectory);
  if (!bOpenVerb || !bPlainOpen) return platform::shell_result::kNoAssociation;
  return shell.Open(lpFile ? lpFile : "", nShowCmd);
}

bool ReadRegistryString(const char* lpszValueName, std::string* pstrValue, const char* lpszSubKey, Root hRootKey) {
  Key key;
  if (key.Open(hRootKey, lpszSubKey ? lpszSubKey : "") != registry_error::kSuccess) return false;
  // On kMoreData the registry has put the needed size in dwSize, and one retry is made with a
  // buffer of that size.
  std::uint32_t dwSize = kFirstReadSize;
  std::unique_ptr<char[]> buffer = Allocate(dwSize + 1);
  if (!buffer) return false;
  long lResult = key.QueryValue(lpszValueName, buffer.get(), &dwSize);
  if (lResult == registry_error::kMoreData) {
    buffer = Allocate(std::size_t{dwSize} + 1);
    if (!buffer) return false;
    lResult = key.QueryValue(lpszValueName, buffer.get(), &dwSize);
  }
  key.Close();
  if (lResult != registry_error::kSuccess) return false;
  *pstrValue = TextOf(buffer.get(), dwSize);
  return true;
}

long ReadRegistryNumber(const char* lpszValueName, long lDefault, const char* lpszSubKey, Root hRootKey) {
  std::string strValue;
  if (!ReadRegistryString(lpszValueName, &strValue, lpszSubKey, hRootKey)) return lDefault;
  return AsciiToLong(strValue);
}
