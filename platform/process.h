// Facts about the running program.
#pragma once

#include <string>

namespace platform {

// The program file's name without its extension ("Kestrel"): the application's name, used as
// the HTTP user agent and the caption of its message boxes.
std::string ApplicationName();

}  // namespace platform
