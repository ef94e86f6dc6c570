/*
 * Keeps registered images in a map keyed by id, created on first use; registering an id again
 * overwrites its entry, and lookups return pointers into the map.
 */
#include "platform/resources.h"

#include <map>

namespace platform {
namespace {

std::map<int, ImageResource>& Registry() {
  static std::map<int, ImageResource> registry;
  return registry;
}

}  // namespace

void RegisterImageResource(int id, ImageResource resource) { Registry()[id] = std::move(resource); }

const ImageResource* FindImageResource(int id) {
  const auto found = Registry().find(id);
  return found == Registry().end() ? nullptr : &found->second;
}

}  // namespace platform
