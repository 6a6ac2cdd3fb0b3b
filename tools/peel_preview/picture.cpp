/*
 * Loads, resizes, frames, writes and draws RGB pictures. Loading decodes to RGBA, blends onto a
 * background and then applies the file's orientation, so the other functions see upright, opaque
 * pixels. Fitting builds on resizing and padding. Both PNG writers describe their rows by a start
 * address and a step, and share one encoder that writes through a temporary file. The two built-in
 * pictures are computed per pixel from relative coordinates, so they can be drawn at any size.
 */
#include "tools/peel_preview/picture.h"

#include <png.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "peel/float_to_int.h"
#include "tools/peel_preview/host_frame.h"
#include "tools/peel_preview/orientation.h"
#include "tools/peel_preview/output_files.h"
#include "tools/peel_preview/preview_options.h"

namespace peel_preview {

Picture::Picture(int32_t w, int32_t h) : width(w), height(h) {
  // The sides are widened before multiplying, because width * height * 3 can exceed 32 bits. The
  // reserve adds slack as capacity only, so rgb.size() and comparisons see just the pixels.
  const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  rgb.reserve(size + kBufferSlack);
  rgb.resize(size);
}

uint8_t* Picture::Pixel(int32_t row, int32_t column) {
  return rgb.data() + (static_cast<size_t>(row) * static_cast<size_t>(width) + column) * 3;
}

const uint8_t* Picture::Pixel(int32_t row, int32_t column) const {
  return rgb.data() + (static_cast<size_t>(row) * static_cast<size_t>(width) + column) * 3;
}

bool operator==(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

std::string DecodeFailure() {
  const char* reason = stbi_failure_reason();
  return reason ? std::string(" (") + reason + ")" : std::string();
}

}  // namespace

Picture LoadPicture(const std::string& path, Rgb background) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    throw PreviewError("cannot read " + path + ": " + std::strerror(errno));
  }
  // Checked before opening, since fopen can succeed on a directory and can block on a pipe.
  if (!S_ISREG(info.st_mode)) throw PreviewError("cannot read " + path + ": not a file");
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw PreviewError("cannot read " + path + ": " + std::strerror(errno));

  int width = 0, height = 0, channels = 0;
  // Asking for 4 channels makes stb_image expand every format to RGBA, with alpha 255 where the
  // file has none, so the loop below needs just one layout.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_file(file.get(), &width, &height, &channels, 4), &stbi_image_free);
  if (!pixels) throw PreviewError(path + " does not decode as a picture" + DecodeFailure());
  Picture picture(width, height);
  const uint8_t under[3] = {background.red, background.green, background.blue};
  const stbi_uc* in = pixels.get();
  for (size_t i = 0; i < picture.rgb.size(); i += 3, in += 4) {
    const unsigned alpha = in[3];
    for (int c = 0; c < 3; ++c) {
      // Adding 127 before the division rounds to the nearest value. A channel of 200 at alpha 128
      // over 255 gives (25600 + 32385 + 127) / 255 = 227. Alpha 255 keeps the channel exactly and
      // alpha 0 gives the background.
      picture.rgb[i + c] =
          static_cast<uint8_t>((in[c] * alpha + under[c] * (255 - alpha) + 127) / 255);
    }
  }
  // Frees the decoded pixels before Orient may allocate a second full picture.
  pixels.reset();
  // stb_image does not apply the EXIF orientation, so the tag is read separately from the same
  // path.
  const int orientation = FileOrientation(path);
  return orientation == 1 ? picture : Orient(picture, orientation);
}

namespace {

// Resamples the part [s0, s1] x [t0, t1] (0 to 1 across the picture) to width x height.
Picture ResizeRegion(const Picture& picture, int32_t width, int32_t height, float s0, float t0,
                     float s1, float t1) {
  Picture resized(width, height);
  // sRGB-aware filtering, so dark and bright areas mix as the eye sees them.
  if (!stbir_resize_region(picture.rgb.data(), picture.width, picture.height, 0, resized.rgb.data(),
                           width, height, 0, STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0,
                           STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                           STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr, s0, t0, s1, t1)) {
    throw PreviewError("cannot resample a " + std::to_string(picture.width) + "x" +
                       std::to_string(picture.height) + " picture");
  }
  return resized;
}

// round(a * b / c) for positive sides, at least 1.
int32_t ScaledSide(int64_t a, int64_t b, int64_t c) {
  // Adding half the divisor rounds halves up: 5 * 1 / 2 gives 12 / 4 = 3. A result that rounds to
  // 0, such as 1 * 1 / 3, becomes 1, so a very thin picture keeps at least one row or column.
  return static_cast<int32_t>(std::max<int64_t>(1, (2 * a * b + c) / (2 * c)));
}

}  // namespace

Picture ResizePicture(const Picture& picture, int32_t width, int32_t height) {
  if (picture.width == width && picture.height == height) return picture;
  return ResizeRegion(picture, width, height, 0, 0, 1, 1);
}

// Puts the picture in the top-left corner, with background to its right and below. It must not be
// larger than the target, because the row copies are not clipped. An empty picture gives a plain
// background, which FitPicture uses.
Picture PadPicture(const Picture& picture, int32_t width, int32_t height, Rgb background) {
  Picture padded(width, height);
  for (size_t i = 0; i < padded.rgb.size(); i += 3) {
    padded.rgb[i] = background.red;
    padded.rgb[i + 1] = background.green;
    padded.rgb[i + 2] = background.blue;
  }
  for (int32_t row = 0; row < picture.height; ++row) {
    std::memcpy(padded.Pixel(row, 0), picture.Pixel(row, 0),
                static_cast<size_t>(picture.width) * 3);
  }
  return padded;
}

Picture FitPicture(const Picture& picture, int32_t width, int32_t height, FitMode fit,
                   Rgb background) {
  const int64_t w = picture.width, h = picture.height;
  // Width-limited: the picture is relatively wider than the frame.
  const bool wider = w * height >= h * width;
  if (fit == FitMode::Stretch || w * height == h * width)
    return ResizePicture(picture, width, height);
  if (fit == FitMode::Cover) {
    // The source part with the frame's shape, centred; the rest is cropped.
    if (wider) {
      // The fraction of the source width that is kept. For 1600x900 into 800x600 it is 900 * 800 /
      // 600 / 1600 = 0.75, so the region runs from 0.125 to 0.875 and an eighth is cropped on each
      // side.
      const double part = static_cast<double>(h) * width / height / w;
      return ResizeRegion(picture, width, height, static_cast<float>((1 - part) / 2), 0,
                          static_cast<float>((1 + part) / 2), 1);
    }
    const double part = static_cast<double>(w) * height / width / h;
    return ResizeRegion(picture, width, height, 0, static_cast<float>((1 - part) / 2), 1,
                        static_cast<float>((1 + part) / 2));
  }
  // The whole picture stays visible: one side fills the frame and the other is scaled to match.
  // 1600x900 into 800x600 becomes 800x450.
  const int32_t innerWidth = wider ? width : std::min(width, ScaledSide(w, height, h));
  const int32_t innerHeight = wider ? std::min(height, ScaledSide(h, width, w)) : height;
  const Picture inner = ResizePicture(picture, innerWidth, innerHeight);
  Picture framed = PadPicture(Picture(), width, height, background);
  // Centres the picture; an odd spare row or column goes to the bottom or right. 450 rows in 600
  // start at row 75.
  const int32_t top = (height - innerHeight) / 2, left = (width - innerWidth) / 2;
  for (int32_t row = 0; row < innerHeight; ++row) {
    std::memcpy(framed.Pixel(top + row, left), inner.Pixel(row, 0),
                static_cast<size_t>(innerWidth) * 3);
  }
  return framed;
}

namespace {

// Carries the output descriptor into libpng's callbacks and the cause of a failure back out.
// WriteRows prefers error, when set, to message.
struct PngSink {
  int fd;
  int error = 0;           // errno of a failed write
  char message[200] = "";  // libpng's own complaint
};

void WriteToSink(png_structp png, png_bytep data, png_size_t size) {
  PngSink& sink = *static_cast<PngSink*>(png_get_io_ptr(png));
  // write may take only part of the data, so the loop continues with the rest and retries after a
  // signal. A result of 0 is reported as EIO instead of being tried forever.
  while (size > 0) {
    const ssize_t written = write(sink.fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      sink.error = written < 0 ? errno : EIO;
      // Does not return: it reaches OnPngError, which jumps back into EncodePng.
      png_error(png, "write failed");
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// Nothing is buffered on this side, so there is nothing to flush.
void FlushSink(png_structp) {}

void OnPngError(png_structp png, png_const_charp message) {
  PngSink& sink = *static_cast<PngSink*>(png_get_error_ptr(png));
  // Copied, and cut to fit if long, so the text outlives the png structure that EncodePng destroys
  // after the jump.
  std::snprintf(sink.message, sizeof sink.message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Rows of 3-byte pixels: the first row's address and the step to the next.
struct PngRows {
  int32_t width;
  int32_t height;
  const uint8_t* first;
  ptrdiff_t step;
  bool bgr;  // blue, green, red
};

// C-style on purpose: libpng reports errors by longjmp, so nothing here may own
// anything that needs a destructor. True when every byte was written.
bool EncodePng(const PngRows& rows, PngSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink.message, sizeof sink.message, "out of memory");
    return false;
  }
  // Returns 0 when first called and nonzero when OnPngError jumps here. png and info are not
  // changed after this point, so their values are still valid for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, WriteToSink, FlushSink);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width),
               static_cast<png_uint_32>(rows.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The lowest compression level and a single fixed filter trade larger files for faster writing.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_buffer_size(png, 1 << 16);
  png_write_info(png, info);
  // libpng swaps the channels as it writes, so host frames need no converted copy.
  if (rows.bgr) png_set_bgr(png);
  for (int32_t row = 0; row < rows.height; ++row) {
    // The step may be negative, in which case the rows are read backwards through memory.
    png_write_row(png, rows.first + row * rows.step);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

void WriteRows(const PngRows& rows, const std::string& path) {
  TempFile temp = TempFile::Beside(path);
  PngSink sink{temp.Descriptor()};
  if (!EncodePng(rows, sink)) {
    const std::string why = sink.error ? std::strerror(sink.error) : sink.message;
    // Leaving before Commit lets the destructor of temp remove the partial file, and an existing
    // file at path stays as it was.
    throw PreviewError("cannot write " + path + ": " + why);
  }
  temp.Commit();
}

}  // namespace

void WritePng(const Picture& picture, const std::string& path) {
  WriteRows({picture.width, picture.height, picture.rgb.data(),
             static_cast<ptrdiff_t>(picture.width) * 3, false},
            path);
}

void WritePng(const HostFrame& frame, const std::string& path) {
  const ptrdiff_t stride = frame.stride;
  // Starts at the last memory row, the top of the picture, and steps back. With height 3 and
  // stride 12 the rows are read at offsets 24, 12 and 0.
  WriteRows(
      {frame.width, frame.height, frame.bits.data() + (frame.height - 1) * stride, -stride, true},
      path);
}

namespace {

struct Colour {
  double red, green, blue;
};

Colour Mix(Colour a, Colour b, double t) {
  // Clamping lets callers pass a ratio that runs past its range. The sky's y / 0.75, for example,
  // goes above 1 where the hills dip below 0.75.
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
          a.blue + (b.blue - a.blue) * t};
}

void Put(Picture& picture, int32_t row, int32_t column, Colour c) {
  uint8_t* p = picture.Pixel(row, column);
  // Adding 0.5 before truncation rounds to the nearest byte value.
  p[0] = peel::TruncToByte(c.red + 0.5);
  p[1] = peel::TruncToByte(c.green + 0.5);
  p[2] = peel::TruncToByte(c.blue + 0.5);
}

int32_t DrawThreads() {
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // thread.
  return static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// Calls paint(x, y, aspect) for each pixel centre; x and y run 0..1 from the
// top-left corner, and aspect = width / height turns x into height units.
template <typename Paint>
Picture Draw(int32_t width, int32_t height, Paint paint) {
  Picture picture(width, height);
  const double aspect = static_cast<double>(width) / height;
  // Bands of rows on a few threads: a large frame has hundreds of millions of pixels.
  const int32_t bands = std::min<int32_t>(height, DrawThreads());
  std::vector<std::thread> threads;
  for (int32_t band = 0; band < bands; ++band) {
    threads.emplace_back([&, band] {
      // Rows are dealt out in turn: with 4 bands, band 1 draws rows 1, 5, 9 and so on. No two
      // threads write the same row, so no lock is needed, but paint is shared by all of them and
      // must not change any state.
      for (int32_t row = band; row < height; row += bands) {
        for (int32_t column = 0; column < width; ++column) {
          const double x = (column + 0.5) / width;
          const double y = (row + 0.5) / height;
          Put(picture, row, column, paint(x, y, aspect));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return picture;
}

double Distance(double x, double y, double cx, double cy, double aspect) {
  // Scaling x by the aspect measures both directions in picture heights, so circles stay round in
  // a wide frame.
  return std::hypot((x - cx) * aspect, y - cy);
}

constexpr double kTurn = 6.283185307179586;

}  // namespace

// The tests run from front to back: hills hide the sun, the sun hides its glow, and the sky is
// what remains. The hill line swings between 0.66 and 0.78 of the height.
Picture BuiltInFrom(int32_t width, int32_t height) {
  return Draw(width, height, [](double x, double y, double aspect) {
    const Colour sky = Mix({255, 200, 70}, {215, 50, 80}, y / 0.75);
    const double hillTop = 0.72 + 0.06 * std::sin(kTurn * 1.3 * x + 0.6);
    if (y > hillTop) return Mix({90, 30, 90}, {35, 10, 45}, (y - hillTop) / 0.25);
    const double sun = Distance(x, y, 0.27, 0.34, aspect);
    if (sun < 0.13) return Colour{255, 246, 175};
    // Fades from the glow colour at distance 0.13 to the plain sky at 0.19, so the ring has no
    // outer edge; at 0.16 it is half of each.
    if (sun < 0.19) return Mix({255, 235, 140}, sky, (sun - 0.13) / 0.06);
    return sky;
  });
}

Picture BuiltInTo(int32_t width, int32_t height) {
  return Draw(width, height, [](double x, double y, double aspect) {
    const double moon = Distance(x, y, 0.76, 0.26, aspect);
    const double shadow = Distance(x, y, 0.80, 0.23, aspect);
    // A crescent: the points inside the moon's disc but outside a slightly smaller disc shifted up
    // and to the right.
    if (moon < 0.10 && shadow > 0.09) return Colour{245, 240, 215};
    const double island = std::hypot((x - 0.2) / 0.18, (y - 0.8) / 0.12);
    // Only the upper half of the ellipse is drawn, which gives a dome with a flat base at 0.8. Its
    // top is at 0.8 - 0.12 = 0.68, where the colour ramp starts.
    if (island < 1 && y < 0.8) return Mix({70, 190, 80}, {20, 110, 60}, (y - 0.68) / 0.12);
    if (y > 0.62) {
      // Makes horizontal stripes, 14 to a full picture height, bent by an inner sine that repeats
      // three times across the width. Values above 0.7 become the light crests.
      const double wave = std::sin(kTurn * (y * 14 + 0.15 * std::sin(kTurn * x * 3)));
      const Colour sea = Mix({20, 90, 160}, {40, 170, 200}, (y - 0.62) / 0.38);
      return wave > 0.7 ? Mix(sea, {200, 240, 250}, 0.5) : sea;
    }
    return Mix({15, 20, 70}, {40, 60, 150}, y / 0.62);
  });
}

}  // namespace peel_preview
