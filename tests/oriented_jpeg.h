// oriented_jpeg.h - photos as a camera stores them: the pixels turned the way
// the sensor saw them and an EXIF orientation tag that says how to show them.
//
//   const Pixels stored = StoredAs(upright, 6);               // turned back a quarter
//   ASSERT_TRUE(WriteOrientedJpeg(path, stored, 6));          // with the tag
//   ASSERT_TRUE(WriteOrientedJpeg(path, upright, kNoExif));   // no APP1 segment
//
// JPEGs are written at quality 100 without chroma subsampling, so a picture
// of one-colour 8x8 blocks on the block grid decodes the same wherever each
// block lies: orientations can be compared byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peel_test {

struct Pixels {  // RGBA, rows packed
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

constexpr int kNoExif = 0;

// The stored pixels that orientation 1..8 shows as `upright`; any other value
// stores them as they are.
Pixels StoredAs(const Pixels& upright, int orientation);

// The picture as a JPEG with an APP1 segment holding only the orientation
// tag (any 16-bit value, in the TIFF byte order asked), none for kNoExif.
bool WriteOrientedJpeg(const std::string& path, const Pixels& picture, int orientation,
                       bool bigEndian = true);

// width x height blocks of 8x8 pixels, each its own opaque colour.
Pixels BlockPicture(int blocksWide, int blocksHigh);

}  // namespace peel_test
