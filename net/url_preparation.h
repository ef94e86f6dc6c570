// URLs as the mirror list writes them: "!_" stands for "_".
#pragma once

#include <string>

// Every "!_" replaced by "_", left to right without overlap: "a!_b" -> "a_b", "!!_" -> "!_".
[[nodiscard]] std::string PrepareUrl(const std::string& strUrl);
