# Writes a C++ source that holds each input file as a byte array, found by its file name
# through EmbeddedFile() (app/embedded_files.h). Run with:
#   cmake -DOUTPUT=<file.cpp> -DINPUTS=<file;file;...> -P embed.cmake
set(arrays "")
set(entries "")
set(index 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  file(READ "${input}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
         bytes "${bytes}")
  string(APPEND arrays "const std::uint8_t kFile${index}[] = {\n    ${bytes}\n};\n")
  string(APPEND entries "    {\"${name}\", kFile${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the files named below; do not edit.
#include \"app/embedded_files.h\"

#include <array>
#include <utility>

namespace {

${arrays}
const std::array<std::pair<std::string_view, std::span<const std::uint8_t>>, ${index}> kFiles{{
${entries}}};

}  // namespace

std::span<const std::uint8_t> EmbeddedFile(std::string_view name) {
  for (const auto& [fileName, bytes] : kFiles) {
    if (fileName == name) return bytes;
  }
  return {};
}
")
# Only a changed file is replaced, so unchanged images rebuild nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
