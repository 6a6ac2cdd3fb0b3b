// orientation.h - where a photo's stored pixels go once it is turned the way
// its EXIF orientation tag (1..8, the TIFF values) says it is shown.
//
//   const StoredPixel p = StoredPixelShownAt(tag, width, height, row, column);
//   // the stored pixel (p.row, p.column) is shown at (row, column); tags 5..8
//   // swap the shown picture's width and height
//
// Header only: the preview and the back picture loader keep their own pixels.
#pragma once

#include <cstdint>

namespace peel_pictures {

struct StoredPixel {
  int32_t row, column;
};

// For a picture stored width x height; a tag outside 2..8 shows it as stored.
inline StoredPixel StoredPixelShownAt(int orientation, int32_t width, int32_t height,
                                      int32_t row, int32_t column) {
  const int32_t w = width, h = height;
  switch (orientation) {
    case 2: return {row, w - 1 - column};
    case 3: return {h - 1 - row, w - 1 - column};
    case 4: return {h - 1 - row, column};
    case 5: return {column, row};
    case 6: return {h - 1 - column, row};
    case 7: return {h - 1 - column, w - 1 - row};
    case 8: return {column, w - 1 - row};
    default: return {row, column};
  }
}

}  // namespace peel_pictures
