// Any header block a server may send: reading it never crashes, a found value lies inside the
// block without surrounding blanks, and a Content-Length comes from digits in the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/http_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  for (const std::string_view name : {"Last-Modified", "Content-Length", "Location", ""}) {
    const auto value = platform::http::FindHeader(block, name);
    if (!value || value->empty()) continue;
    if (value->data() < block.data() || value->data() + value->size() > block.data() + block.size()) std::abort();
    if (value->front() == ' ' || value->front() == '\t' || value->back() == ' ' || value->back() == '\t') std::abort();
  }
  if (const auto length = platform::http::ParseContentLength(block)) {
    const std::string digits = std::to_string(*length);
    if (block.find(digits) == std::string_view::npos) std::abort();
    const auto header = platform::http::FindHeader(block, "Content-Length");
    if (!header || !header->ends_with(digits)) std::abort();
  }
  return 0;
}
