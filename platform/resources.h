// Images the program carries in its binary (icons and bitmaps), looked up by resource id.
// The application registers them once at start-up, before any window is built; window hosts
// look them up. The registry keeps views only: the bytes must live for the whole process.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

enum class ResourceKind { Icon, Bitmap };

struct ImageResource {
  ResourceKind kind = ResourceKind::Icon;
  // One PNG file per image; an icon may hold several sizes.
  std::vector<std::span<const std::uint8_t>> pngImages;
};

// Adds or replaces the resource with this id. Not thread-safe: call before threads start.
void RegisterImageResource(int id, ImageResource resource);
// Nothing when no resource has this id.
[[nodiscard]] const ImageResource* FindImageResource(int id);

}  // namespace platform
