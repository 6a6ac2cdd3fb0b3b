// still_picture.h - photos given as clips: what counts as one, and how it is shown.
//
//   if (IsStillInput(*input)) {
//     const int tag = PhotoOrientation("phone.jpg");   // 1..8; 1 without a usable tag
//     filters += OrientationFilters(tag);               // "transpose=clock," for 6
//   }
//
// Tags 1..8 are the TIFF/EXIF values: 1 as stored, 2 mirrored left to right,
// 3 turned half round, 4 mirrored top to bottom, 5 mirrored along the main
// diagonal, 6 turned a quarter clockwise, 7 mirrored along the other diagonal,
// 8 turned a quarter anticlockwise. Read from a JPEG's APP1 segment, a PNG's
// eXIf chunk or a WebP's EXIF chunk; other files and damaged tags count as 1.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace peel_join {

// A single picture (PNG, JPEG, WebP, BMP, TIFF ...), read by one of FFmpeg's image readers.
bool IsStillInput(const AVFormatContext& input);

int PhotoOrientation(const std::string& path);

// libavfilter text that shows a picture stored with `tag` as it is meant to be
// seen, each filter followed by a comma; "" for 1 and unknown values.
std::string OrientationFilters(int tag);

// Tags 5..8 swap the picture's width and height.
bool OrientationTurns(int tag);

}  // namespace peel_join
