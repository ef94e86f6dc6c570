// `lint`: what the loader makes of each line of a server list, and every rule that would
// otherwise act silently.
#pragma once

#include <ostream>
#include <string_view>

namespace publish {

// Prints one line per list line and one per warning; returns the number of warnings.
int LintServerList(std::string_view list, std::ostream& out);

}  // namespace publish
