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

// For a run that reports in text (its help, its version, a usage error, an unattended run's
// outcome): lets what it writes to standard output and standard error reach the console it was
// started from, where the system gives a windowed program none. A stream already led to a
// file, a pipe or a device stays as it is, and no console is ever opened that was not there.
void ReachStartingConsole();

}  // namespace platform
