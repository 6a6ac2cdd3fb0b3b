/*
 * Scores one RGBA frame against another and draws repeatable pictures to compare. MatchFrames
 * makes a single pass over both buffers and fills a FrameMatch, whose Close applies the limits.
 * StructuredPicture depends only on its size and seed; its shapes are painted in order, each over
 * the last, before the channels are rounded to bytes.
 */
#include "frame_match.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace peel_test {

std::string FrameMatch::Describe() const {
  char text[160];
  std::snprintf(text, sizeof text, "PSNR %.2f dB, %.3f %% of pixels within 2 levels, largest %d",
                psnr, withinTwo * 100.0, maxDifference);
  return text;
}

FrameMatch MatchFrames(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                       int32_t width, int32_t height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // A size mismatch or an empty frame comes back as the worst score, so Close() is false and the
  // divisions below never meet zero.
  if (got.size() != pixels * 4 || want.size() != pixels * 4 || pixels == 0) {
    return {0.0, 0.0, 255};
  }
  double squares = 0.0;
  size_t near = 0;
  int largest = 0;
  for (size_t p = 0; p < pixels; ++p) {
    int worst = 0;
    for (size_t c = 0; c < 3; ++c) {
      const int d = std::abs(int{got[4 * p + c]} - int{want[4 * p + c]});
      squares += static_cast<double>(d * d);
      if (d > worst) worst = d;
    }
    if (worst <= 2) ++near;
    if (worst > largest) largest = worst;
  }
  const double mse = squares / static_cast<double>(pixels * 3);
  // An mse of 1 gives about 48.1 dB; zero has no finite ratio, and infinity still passes the limit
  // in Close.
  const double psnr =
      mse == 0.0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / mse);
  return {psnr, static_cast<double>(near) / static_cast<double>(pixels), largest};
}

std::vector<uint8_t> StructuredPicture(int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // Phase runs from 0 to about 16.6, so the box's green can pass 255: seed 21 gives about 258,
  // which the clamp below holds at 255.
  const double phase = static_cast<double>(seed % 97) * 0.173;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width, v = (y + 0.5) / height;
      double r = 255.0 * u, g = 255.0 * (0.5 + 0.5 * std::sin(6.0 * v + phase)),
             b = 255.0 * (1.0 - 0.7 * u * v);
      // A soft disc, a hard-edged box and a grid of one-pixel lines.
      const double dx = u - 0.35 - 0.1 * std::sin(phase), dy = v - 0.6;
      const double disc = std::exp(-(dx * dx + dy * dy) * 30.0);
      r = r * (1.0 - disc) + 250.0 * disc;
      g = g * (1.0 - disc) + 220.0 * disc;
      if (u > 0.6 && u < 0.85 && v > 0.15 && v < 0.4) {
        r = 30.0;
        g = 40.0 + 60.0 * phase;
        b = 200.0;
      }
      // Seed 50 puts lines on columns 50, 114 and so on, and on rows 2, 50 and so on.
      if (x % 64 == static_cast<int32_t>(seed % 64) || y % 48 == static_cast<int32_t>(seed % 48)) {
        r = g = b = 16.0;
      }
      uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, r))));
      p[1] = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, g))));
      p[2] = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, b))));
      p[3] = 255;
    }
  }
  return rgba;
}

}  // namespace peel_test
