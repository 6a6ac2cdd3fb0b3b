// screen_corner.h - the peeled corner as seen on screen, by name, and the
// corner code that peels it.
//
// Usage:
//   ScreenCorner corner;
//   if (ParseScreenCorner("top-left", &corner)) {           // false: unknown name
//     PeelCorner code = CornerCode(corner, RowOrder::topRowFirst);
//   }
//
// Names are lower case with a hyphen ("bottom-right"); kScreenCornerChoices
// lists them for messages, in the order of kScreenCorners. Frames whose memory
// row 0 is the top of the picture (RGBA hosts) and frames whose row 0 is the
// bottom (24-bit bitmaps) need different codes for the same corner.
#pragma once

#include <cstdint>

#include "peel/peel_types.h"

namespace peel {

enum class ScreenCorner { BottomRight, BottomLeft, TopRight, TopLeft };

// Whether memory row 0 of a frame is the top or the bottom row on screen.
enum class RowOrder { topRowFirst, bottomRowFirst };

struct NamedScreenCorner {
  ScreenCorner corner;
  const char* name;
};

constexpr NamedScreenCorner kScreenCorners[] = {
    {ScreenCorner::BottomRight, "bottom-right"},
    {ScreenCorner::BottomLeft, "bottom-left"},
    {ScreenCorner::TopRight, "top-right"},
    {ScreenCorner::TopLeft, "top-left"},
};
constexpr const char* kScreenCornerChoices = "bottom-right, bottom-left, top-right or top-left";

// "?" for a value outside the enumeration.
const char* ScreenCornerName(ScreenCorner corner);

// Leaves *corner alone and returns false for a null or unknown name.
bool ParseScreenCorner(const char* name, ScreenCorner* corner);

// The code (1..4) that peels `corner` on screen of a frame in `order`.
PeelCorner CornerCode(ScreenCorner corner, RowOrder order);

}  // namespace peel
