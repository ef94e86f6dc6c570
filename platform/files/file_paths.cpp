/*
 * Finds, removes and appends file name extensions from the path text alone. On Windows both slash
 * kinds end a folder name; elsewhere only "/".
 */
#include "platform/files.h"

namespace platform::files {
namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// Where the file name's extension begins; npos without one.
std::size_t ExtensionStart(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  // A dot before the name start belongs to a folder: for "dl.v2/setup", slash is 5, nameStart 6
  // and dot 2, so there is no extension.
  return dot == std::string::npos || dot < nameStart ? std::string::npos : dot;
}

}  // namespace

// With no extension, substr(0, npos) returns the whole path.
std::string RemoveExtension(const std::string& path) { return path.substr(0, ExtensionStart(path)); }

std::string AddExtension(const std::string& path, std::string_view extension) {
  if (ExtensionStart(path) != std::string::npos) return path;
  return path + std::string(extension);
}

}  // namespace platform::files
