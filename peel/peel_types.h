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

}  // namespace peel
