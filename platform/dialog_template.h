// A dialog described as data: the caption, the size in dialog units, and each control with its
// id, class, text, style bits and rectangle. Hosts build their windows from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace platform {

using ControlId = int;

// The dialog itself when a call addresses "a window" rather than a child control.
inline constexpr ControlId kDialogWindow = 0;

enum class ControlClass { Button, Static, Progress };

// Style bits that the system's logic reads or changes; values are the platform's own.
namespace style {
inline constexpr std::uint32_t kVisible = 0x10000000;
inline constexpr std::uint32_t kDisabled = 0x08000000;
inline constexpr std::uint32_t kTabStop = 0x00010000;
inline constexpr std::uint32_t kGroup = 0x00020000;
inline constexpr std::uint32_t kBorder = 0x00800000;
inline constexpr std::uint32_t kStaticCenter = 0x0001;
inline constexpr std::uint32_t kStaticRight = 0x0002;
inline constexpr std::uint32_t kStaticIcon = 0x0003;
inline constexpr std::uint32_t kStaticBitmap = 0x000E;
inline constexpr std::uint32_t kStaticTypeMask = 0x001F;
inline constexpr std::uint32_t kStaticNotify = 0x0100;
inline constexpr std::uint32_t kStaticCenterImage = 0x0200;
inline constexpr std::uint32_t kButtonGroupBox = 0x0007;
inline constexpr std::uint32_t kProgressSmooth = 0x0001;
}  // namespace style

struct ControlTemplate {
  ControlId id;
  ControlClass controlClass;
  std::string text;       // process code page; for image statics, the resource it names
  std::uint32_t style;
  Rect dialogUnits;       // left, top, right, bottom in dialog units
  int imageResource = 0;  // bitmap or icon shown by an image static; 0 for none
};

struct DialogTemplate {
  std::string caption;  // process code page
  std::string fontFace;
  int fontPoints = 8;
  Size dialogUnits;
  std::uint32_t style = 0;
  std::uint32_t extendedStyle = 0;
  std::vector<ControlTemplate> controls;
};

}  // namespace platform
