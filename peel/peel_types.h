// peel_types.h - the small values every part of the renderer shares.
//
//   PeelCorner corner = 1;                  // which corner is peeled (below)
//   BackColour colour{red, green, blue};    // 0..255 each, as doubles
//
// No functions; include it wherever only these types are needed.
#pragma once

#include <cstdint>

namespace peel {

// Which corner is peeled, as a mirroring of the canonical orientation:
// 1 none (memory row 0, last column), 2 rows and columns (last row, column 0),
// 3 columns (row 0, column 0), 4 rows (last row, last column).
// Any other value draws nothing.
using PeelCorner = int32_t;

// Channel intensities 0..255 held as doubles; blue goes into pixel byte 0,
// green into byte 1, red into byte 2.
struct BackColour {
  double red;
  double green;
  double blue;
};

// The shape of the fold and the look of the sheet's back, as the Linux hosts
// offer them. The defaults draw every frame as it always was, byte for byte;
// MakePeelGeometry and the renderers clamp other values into their ranges.
constexpr double kDefaultFoldAngle = 60.0;  // degrees
// Flatter folds sweep the frame in a long, thin roll along its first row.
constexpr double kMinFoldAngle = 15.0;
constexpr double kMaxFoldAngle = 75.0;
constexpr double kMinRollSize = 0.25;
constexpr double kMaxRollSize = 3.0;

struct PeelStyle {
  // Degrees between the fold and the box's side along the peeled corner's row.
  double foldAngle = kDefaultFoldAngle;
  // The roll's radius as a factor of the usual one.
  double rollSize = 1.0;
  // A picture of the region's size, pixel bytes and stride (memory rows as the
  // sources'), printed on the sheet so that its back shows it mirrored; null
  // for none. backMix blends it over the colour: 0 the colour .. 1 the picture.
  const uint8_t* backPicture = nullptr;
  double backMix = 0.0;
  // How dark the roll's edges get: 1 black (the usual shading) .. 0 flat.
  double light = 1.0;
};

// The back is the colour shaded as it always was.
inline bool HasPlainBack(const PeelStyle& style) {
  return (style.backPicture == nullptr || style.backMix == 0.0) && style.light == 1.0;
}
inline bool IsDefaultStyle(const PeelStyle& style) {
  return HasPlainBack(style) && style.foldAngle == kDefaultFoldAngle && style.rollSize == 1.0;
}

}  // namespace peel
