// picture.h - RGB pictures in memory, their files, and the two built-in ones.
//
//   Picture p = LoadPicture("a.jpg");          // throws PreviewError
//   Picture q = ResizePicture(p, 640, 360);    // a copy when the size matches
//   WritePng(q, "out/frame_000.png");          // temp file, then rename
//
// Pixels are 3 bytes, red, green, blue; rows are packed (3 * width bytes) and
// the top row of the picture comes first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peel_preview {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;

  Picture() = default;
  Picture(int32_t w, int32_t h);
  uint8_t* Pixel(int32_t row, int32_t column);
  const uint8_t* Pixel(int32_t row, int32_t column) const;
};

bool operator==(const Picture& a, const Picture& b);
inline bool operator!=(const Picture& a, const Picture& b) { return !(a == b); }

// Decodes PNG, JPEG, BMP, GIF (first frame), TGA, PSD, PNM or HDR.
Picture LoadPicture(const std::string& path);

// Resampled with a real filter; the picture itself when the size already matches.
Picture ResizePicture(const Picture& picture, int32_t width, int32_t height);

// Writes under a temporary name beside `path` and renames it into place, so a
// failed write leaves no partial file. Throws PreviewError.
void WritePng(const Picture& picture, const std::string& path);

// The built-in outgoing picture (warm: a sunset with the sun high on the left)
// and incoming picture (cool: a night sea with the moon high on the right).
Picture BuiltInFrom(int32_t width, int32_t height);
Picture BuiltInTo(int32_t width, int32_t height);

}  // namespace peel_preview
