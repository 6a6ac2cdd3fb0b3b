// picture.h - RGB pictures in memory, their files, and the two built-in ones.
//
//   Picture p = LoadPicture("a.png", Rgb{0, 0, 0});   // alpha over black; throws PreviewError
//   Picture q = FitPicture(p, 640, 360, FitMode::Contain, Rgb{0, 0, 0});
//   WritePng(q, "out/frame_000.png");                 // temp file, then rename
//
// Pixels are 3 bytes, red, green, blue; rows are packed (3 * width bytes) and
// the top row of the picture comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/peel_preview/preview_options.h"

namespace peel_preview {

// Room after the last byte of every picture and host frame buffer: libswscale's
// vector code reads a little past a row's end (frame_scaler.h).
constexpr size_t kBufferSlack = 256;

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

// Decodes PNG, JPEG, BMP, GIF (first frame), TGA, PSD, PNM or HDR; pixels with
// alpha are composited over `background`. A JPEG's or PNG's EXIF orientation
// tag is honoured: the picture comes back as it is shown (orientation.h).
Picture LoadPicture(const std::string& path, Rgb background);

// Resampled with a real filter; the picture itself when the size already matches.
Picture ResizePicture(const Picture& picture, int32_t width, int32_t height);

// The picture on a width x height frame: whole and centred on `background`
// (contain), filling it with the overflow cropped evenly (cover), or resampled
// to that shape (stretch).
Picture FitPicture(const Picture& picture, int32_t width, int32_t height, FitMode fit,
                   Rgb background);

// A copy on a larger canvas of `background`, the picture at the top left.
Picture PadPicture(const Picture& picture, int32_t width, int32_t height, Rgb background);

// Writes under a temporary name beside `path` and renames it into place, so a
// failed write leaves no partial file. zlib level 1 with the Sub filter: about
// 16 ms a 1920x1080 frame, against 50 ms for level 6 and 200 ms before.
// Throws PreviewError.
void WritePng(const Picture& picture, const std::string& path);
// The same for a frame in host form (host_frame.h), written as it is turned over.
struct HostFrame;
void WritePng(const HostFrame& frame, const std::string& path);

// The built-in outgoing picture (warm: a sunset with the sun high on the left)
// and incoming picture (cool: a night sea with the moon high on the right).
Picture BuiltInFrom(int32_t width, int32_t height);
Picture BuiltInTo(int32_t width, int32_t height);

}  // namespace peel_preview
