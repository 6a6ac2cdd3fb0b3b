// orientation.h - a photo turned the way its EXIF orientation tag says it is shown.
//
//   const int tag = FileOrientation("phone.jpg");   // 1..8; 1 without a usable tag
//   Picture shown = Orient(decoded, tag);           // 5..8 swap width and height
//
// Tags 1..8 are the TIFF/EXIF values: 1 as stored, 2 mirrored left to right,
// 3 turned half round, 4 mirrored top to bottom, 5 mirrored along the main
// diagonal, 6 turned a quarter clockwise, 7 mirrored along the other diagonal,
// 8 turned a quarter anticlockwise. Read from a JPEG's APP1 segment or a PNG's
// eXIf chunk; other files and damaged tags count as 1.
#pragma once

#include <string>

#include "tools/peel_preview/picture.h"

namespace peel_preview {

int FileOrientation(const std::string& path);

// The picture as shown for `orientation`; any value outside 2..8 returns it as it is.
Picture Orient(const Picture& picture, int orientation);

}  // namespace peel_preview
