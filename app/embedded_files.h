// Files built into the program (app/resources/*.png); the program reads no files of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The bytes of the embedded file with this name ("icon130.png"); empty when there is none.
std::span<const std::uint8_t> EmbeddedFile(std::string_view name);
