#include "tools/peel_preview/picture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include "peel/float_to_int.h"
#include "tools/peel_preview/output_files.h"
#include "tools/peel_preview/preview_options.h"

namespace peel_preview {

Picture::Picture(int32_t w, int32_t h)
    : width(w), height(h), rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3) {}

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

Picture LoadPicture(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    throw PreviewError("cannot read " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) throw PreviewError("cannot read " + path + ": not a file");
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw PreviewError("cannot read " + path + ": " + std::strerror(errno));

  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_file(file.get(), &width, &height, &channels, 3), &stbi_image_free);
  if (!pixels) throw PreviewError(path + " does not decode as a picture" + DecodeFailure());
  Picture picture(width, height);
  std::memcpy(picture.rgb.data(), pixels.get(), picture.rgb.size());
  return picture;
}

Picture ResizePicture(const Picture& picture, int32_t width, int32_t height) {
  if (picture.width == width && picture.height == height) return picture;
  Picture resized(width, height);
  // sRGB-aware filtering, so dark and bright areas mix as the eye sees them.
  if (!stbir_resize_uint8_srgb(picture.rgb.data(), picture.width, picture.height, 0,
                               resized.rgb.data(), width, height, 0, 3,
                               STBIR_ALPHA_CHANNEL_NONE, 0)) {
    throw PreviewError("cannot resample a " + std::to_string(picture.width) + "x" +
                       std::to_string(picture.height) + " picture");
  }
  return resized;
}

namespace {

struct PngSink {
  int fd;
  int error = 0;
};

void WriteToSink(void* context, void* data, int size) {
  PngSink& sink = *static_cast<PngSink*>(context);
  const char* bytes = static_cast<const char*>(data);
  while (size > 0 && sink.error == 0) {
    const ssize_t written = write(sink.fd, bytes, static_cast<size_t>(size));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      sink.error = written < 0 ? errno : EIO;
      break;
    }
    bytes += written;
    size -= static_cast<int>(written);
  }
}

}  // namespace

void WritePng(const Picture& picture, const std::string& path) {
  TempFile temp = TempFile::Beside(path);
  PngSink sink{temp.Descriptor()};
  const int encoded = stbi_write_png_to_func(&WriteToSink, &sink, picture.width, picture.height,
                                             3, picture.rgb.data(), picture.width * 3);
  if (sink.error != 0) throw PreviewError("cannot write " + path + ": " + std::strerror(sink.error));
  if (!encoded) throw PreviewError("cannot write " + path + ": PNG encoding failed");
  temp.Commit();
}

namespace {

struct Colour {
  double red, green, blue;
};

Colour Mix(Colour a, Colour b, double t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
          a.blue + (b.blue - a.blue) * t};
}

void Put(Picture& picture, int32_t row, int32_t column, Colour c) {
  uint8_t* p = picture.Pixel(row, column);
  p[0] = peel::TruncToByte(c.red + 0.5);
  p[1] = peel::TruncToByte(c.green + 0.5);
  p[2] = peel::TruncToByte(c.blue + 0.5);
}

// Calls paint(x, y, aspect) for each pixel centre; x and y run 0..1 from the
// top-left corner, and aspect = width / height turns x into height units.
template <typename Paint>
Picture Draw(int32_t width, int32_t height, Paint paint) {
  Picture picture(width, height);
  const double aspect = static_cast<double>(width) / height;
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const double x = (column + 0.5) / width;
      const double y = (row + 0.5) / height;
      Put(picture, row, column, paint(x, y, aspect));
    }
  }
  return picture;
}

double Distance(double x, double y, double cx, double cy, double aspect) {
  return std::hypot((x - cx) * aspect, y - cy);
}

constexpr double kTurn = 6.283185307179586;

}  // namespace

Picture BuiltInFrom(int32_t width, int32_t height) {
  return Draw(width, height, [](double x, double y, double aspect) {
    const Colour sky = Mix({255, 200, 70}, {215, 50, 80}, y / 0.75);
    const double hillTop = 0.72 + 0.06 * std::sin(kTurn * 1.3 * x + 0.6);
    if (y > hillTop) return Mix({90, 30, 90}, {35, 10, 45}, (y - hillTop) / 0.25);
    const double sun = Distance(x, y, 0.27, 0.34, aspect);
    if (sun < 0.13) return Colour{255, 246, 175};
    if (sun < 0.19) return Mix({255, 235, 140}, sky, (sun - 0.13) / 0.06);
    return sky;
  });
}

Picture BuiltInTo(int32_t width, int32_t height) {
  return Draw(width, height, [](double x, double y, double aspect) {
    const double moon = Distance(x, y, 0.76, 0.26, aspect);
    const double shadow = Distance(x, y, 0.80, 0.23, aspect);
    if (moon < 0.10 && shadow > 0.09) return Colour{245, 240, 215};
    const double island = std::hypot((x - 0.2) / 0.18, (y - 0.8) / 0.12);
    if (island < 1 && y < 0.8) return Mix({70, 190, 80}, {20, 110, 60}, (y - 0.68) / 0.12);
    if (y > 0.62) {
      const double wave = std::sin(kTurn * (y * 14 + 0.15 * std::sin(kTurn * x * 3)));
      const Colour sea = Mix({20, 90, 160}, {40, 170, 200}, (y - 0.62) / 0.38);
      return wave > 0.7 ? Mix(sea, {200, 240, 250}, 0.5) : sea;
    }
    return Mix({15, 20, 70}, {40, 60, 150}, y / 0.62);
  });
}

}  // namespace peel_preview
