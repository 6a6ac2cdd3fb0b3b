// frei0r_reference.h - what a frei0r host must see from peel.so, computed by
// the Windows entry on 24-bit copies of the same pictures.
//
//   RgbaPicture a = NoisePicture(37, 23, 1), b = NoisePicture(37, 23, 2);
//   RgbaPicture want = ExpectedFrame(a, b, {0.3, "top-left", false, {255, 0, 0}});
//
// Pictures are RGBA8888, bytes R, G, B, A, top row first, pitch width * 4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peel_test {

struct RgbaPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;  // width * height * 4
  uint8_t* Pixel(int32_t row, int32_t column) {
    return bytes.data() + (static_cast<size_t>(row) * width + column) * 4;
  }
  const uint8_t* Pixel(int32_t row, int32_t column) const {
    return bytes.data() + (static_cast<size_t>(row) * width + column) * 4;
  }
};

// Deterministic noise in all four channels.
RgbaPicture NoisePicture(int32_t width, int32_t height, uint32_t seed);

struct PeelSettings {
  double progress;
  const char* corner;  // "bottom-right", "bottom-left", "top-right", "top-left"
  bool reverse;
  uint8_t colour[3];   // red, green, blue
};

// Red, green and blue from vxDLLApplyEffect on blue-green-red copies of a and
// b; alpha from the source pixel shown, 255 where the sheet's back shows.
RgbaPicture ExpectedFrame(const RgbaPicture& a, const RgbaPicture& b, const PeelSettings& s);

// "" when equal, else the first differing pixel and channel.
std::string FirstDifference(const RgbaPicture& want, const RgbaPicture& got, int channels = 4);

}  // namespace peel_test
