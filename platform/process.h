// Facts about the running program.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The program file's name without its extension ("Kestrel"): the application's name, used as
// the HTTP user agent and the caption of its message boxes.
std::string ApplicationName();

// The arguments the program was started with, after its own name, in UTF-8 like every path on
// this side of the layer: main's `argc`/`argv` where the system passes them so, else the
// system's own command line (main's would be in a narrower code page, losing characters).
[[nodiscard]] std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform
